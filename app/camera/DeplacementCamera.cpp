#include "camera/DeplacementCamera.h"

#include <algorithm>
#include <cmath>

#include "camera/CunRuler.h"
#include "camera/DetectMouvement.h"
#include "camera/OnGui.h"
#include "content/csvLoader.h"
#include "core/log.h"
#include "core/static_state.h"
#include "engine.h"
#include "input/input.h"
#include "model/DisplayState.h"
#include "render/renderer.h"
#include "scene/scene.h"
#include "ui/layout.h"
#include "ui/rect_transform.h"

namespace vireo {

// Their defaults are written once, in resetClassState(), which runs when the program loads
// and at every reset.
Camera* DeplacementCamera::mainCamera;
SceneObject* DeplacementCamera::thisTransform;
SceneObject* DeplacementCamera::cible;
bool DeplacementCamera::inLerp;
bool DeplacementCamera::rotationLerp;
glm::vec3 DeplacementCamera::posIni, DeplacementCamera::posFinale, DeplacementCamera::offsetCamera;
float DeplacementCamera::zoomIni, DeplacementCamera::zoomFinal;
glm::quat DeplacementCamera::quatIni, DeplacementCamera::quatFinal;
float DeplacementCamera::timeStart;
float DeplacementCamera::lerpLength;
float DeplacementCamera::distanceMinimum;
float DeplacementCamera::distanceMaximum;

static StaticReset resetCamera{[] { DeplacementCamera::resetClassState(); }};
[[maybe_unused]] static const bool cameraDefaults = (DeplacementCamera::resetClassState(), true);

namespace {
float now() { return static_cast<float>(Engine::current().time()); }
constexpr float kHalfPi = 1.5707964f;
// The gesture record of this frame, read where it is kept.
using Gesture = DetectMouvement;
// A click on the skin picks the nearest marker this close to the hit, in scene units.
constexpr float kClickReach = 0.03f;

bool pressBegan() { return Input::getMouseButtonDown(0) || Input::getMouseButtonDown(1) || Input::getMouseButtonDown(2); }

// The marker nearest to `at` and nearer than `reach`, mirror markers included while they
// show; the first found wins a tie. nullptr when none is.
SceneObject* nearestMarker(glm::vec3 at, float reach) {
    SceneObject* nearest = nullptr;
    float best = reach;
    auto consider = [&](SceneObject* marker) {
        if (!marker) return;
        float d = glm::distance(marker->position(), at);
        if (d < best) {
            best = d;
            nearest = marker;
        }
    };
    for (auto& [id, p] : csvLoader::newPoints) {
        consider(p->pointSphere);
        if (DisplayState::bMirror) consider(p->pointSphereMirror);
    }
    return nearest;
}
}  // namespace

void DeplacementCamera::resetClassState() {
    mainCamera = nullptr;
    thisTransform = nullptr;
    cible = nullptr;
    inLerp = rotationLerp = false;
    posIni = posFinale = offsetCamera = glm::vec3(0);
    zoomIni = zoomFinal = 0;
    quatIni = quatFinal = glm::quat(1, 0, 0, 0);
    timeStart = 0;
    lerpLength = 0.5f;
    distanceMinimum = 0.2f;
    distanceMaximum = 5.0f;
}

void DeplacementCamera::awake() { mainCamera = Camera::main(); }

void DeplacementCamera::start() {
    thisTransform = object();
    cible = object()->scene()->createObject("cibleCamera");
    quatIni = quatFinal = thisTransform->rotation();
    if (cibleIni) {
        cible->setPosition(cibleIni->position());
        thisTransform->lookAt(cible->position(), {0, 1, 0});
    }
    // A scene reload makes a new camera: a transition of the old one must not carry over.
    inLerp = false;
    rotationLerp = false;
}

namespace {

// The part of the screen the interface leaves to the body (pointer pixels, origin bottom-left):
// above the bottom buttons, right of the side menu when it stands beside the view, below the
// top bar.
Rect freeView(glm::vec2 screen) {
    Rect free{0, 0, screen.x, screen.y};
    auto edge = [](SceneObject* o) -> const RectTransform* {
        return o && o->activeInHierarchy() ? o->get<RectTransform>() : nullptr;
    };
    if (auto* buttons = edge(DisplayState::buttonMultiple ? DisplayState::buttonMultiple->parent() : nullptr)) {
        float top = buttons->screenRect().yMax() + 8.0f;
        free.height -= top - free.y;
        free.y = top;
    }
    if (auto* menu = edge(DisplayState::panelMenu); menu && !DisplayState::mobile) {
        float right = menu->screenRect().xMax();
        free.width -= right - free.x;
        free.x = right;
    }
    if (auto* bar = edge(DisplayState::topBar)) free.height = std::min(free.height, bar->screenRect().y - free.y);
    return free;
}

}  // namespace

void DeplacementCamera::frameBody() {
    SceneObject* body = object()->scene()->findByName("body_HD");
    auto* renderer = body ? body->get<MeshRenderer>() : nullptr;
    if (!renderer || !renderer->mesh || !mainCamera || !cible) return;
    glm::vec2 screen = Engine::current().screenSize();
    layoutScene(*object()->scene(), screen);
    Rect free = freeView(screen);
    if (free.width <= 0 || free.height <= 0) return;
    // The body's box in the camera's axes, about the orbit's target (the scene's body centre).
    glm::vec3 lo = renderer->mesh->boundsMin(), hi = renderer->mesh->boundsMax();
    glm::mat4 toWorld = body->localToWorld();
    glm::vec3 centre = cible->position();
    glm::vec3 right = thisTransform->right(), up = thisTransform->up(), forward = thisTransform->forward();
    glm::vec3 half(0.0f);
    for (int i = 0; i < 8; ++i) {
        glm::vec3 corner = glm::vec3(toWorld * glm::vec4(i & 1 ? hi.x : lo.x, i & 2 ? hi.y : lo.y, i & 4 ? hi.z : lo.z, 1.0f));
        glm::vec3 d = corner - centre;
        half = glm::max(half, glm::abs(glm::vec3(glm::dot(d, right), glm::dot(d, up), glm::dot(d, forward))));
    }
    float viewHeight = mainCamera->pixelRect(screen).w;
    float pixelsAtOne = viewHeight / (2.0f * std::tan(glm::radians(mainCamera->fieldOfView) * 0.5f));
    // The body stays in the middle of the screen, where zooming and turning lead to it; its
    // nearest face fits the room the free part leaves around that middle, with a little margin.
    glm::vec2 middle = screen * 0.5f;
    float roomX = std::min(middle.x - free.x, free.xMax() - middle.x);
    float roomY = std::min(middle.y - free.y, free.yMax() - middle.y);
    if (roomX <= 0 || roomY <= 0) return;
    float fit = std::max(half.x * pixelsAtOne / roomX, half.y * pixelsAtOne / roomY);
    float distance = std::clamp(half.z + fit * 1.06f, distanceMinimum, distanceMaximum);
    thisTransform->setPosition(centre - forward * distance);
}

float DeplacementCamera::currentZoom() {
    if (!mainCamera || !cible) return 0;
    float d = glm::distance(mainCamera->object()->position(), cible->position());
    return 1.0f - (d - distanceMinimum) / distanceMaximum;
}

void DeplacementCamera::applyZoom(float zoomFactor) {
    if (!thisTransform || !cible) return;
    float z = std::min(zoomFactor, 1.0f);
    float distance = distanceMinimum + (distanceMaximum - distanceMinimum) * (1.0f - z);
    thisTransform->setPosition(cible->position() - thisTransform->forward() * distance);
}

void DeplacementCamera::setZoom(float zoomFactor) { applyZoom(zoomFactor); }

void DeplacementCamera::setCible(SceneObject* newCible, float zoom) {
    if (!newCible || !cible || !thisTransform) return;
    if (DisplayState::mobile) DisplayState::showTopMenu(false);
    inLerp = true;
    posIni = cible->position();
    posFinale = newCible->position();
    offsetCamera = thisTransform->position() - posIni;
    zoomIni = currentZoom();
    zoomFinal = zoom == -1.0f ? zoomIni : zoom;
    timeStart = now();
}

void DeplacementCamera::setCibleNonStatic(SceneObject* newCible) { setCible(newCible, -1); }

void DeplacementCamera::setTargetZoom(float zoom) {
    zoomIni = currentZoom();
    zoomFinal = zoom == -1.0f ? zoomIni : zoom;
}

void DeplacementCamera::setViewAngle(glm::vec3 direction) {
    if (!thisTransform || !cible) return;
    rotationLerp = true;
    quatIni = thisTransform->rotation();
    glm::vec3 remembered = thisTransform->position();
    float d = glm::distance(remembered, cible->position());
    glm::vec3 dir = glm::length(direction) > 0 ? glm::normalize(direction) : glm::vec3(0);
    thisTransform->setPosition(cible->position() + dir * d);
    thisTransform->lookAt(cible->position(), {0, 1, 0});
    quatFinal = thisTransform->rotation();
    thisTransform->setPosition(remembered);
    thisTransform->setRotation(quatIni);
}

void DeplacementCamera::lerpStep() {
    float t = now() - timeStart;
    float e = std::sin(kHalfPi * t / lerpLength);
    cible->setPosition(lerp(posIni, posFinale, e));
    thisTransform->setPosition(cible->position() + offsetCamera);
    if (rotationLerp) thisTransform->setRotation(lerp(quatIni, quatFinal, e));
    applyZoom(zoomIni + (zoomFinal - zoomIni) * e);
    if (t >= lerpLength) {
        inLerp = false;
        rotationLerp = false;
    }
}

void DeplacementCamera::update() {
    if (!cible || !thisTransform) return;
    // On the first frame the layout is known: the start view shows the whole body beside the interface.
    if (!framed) {
        framed = true;
        frameBody();
    }
    if (inLerp) {
        lerpStep();
        return;
    }
    DetectMouvement::Calculate();
    if (mainCamera) ray = mainCamera->screenPointToRay(Input::mousePosition(), Engine::current().screenSize());
    // A finger lands where the pointer was not: its press is judged where it lands.
    if (pressBegan()) OnGui::judgePress();
    if (OnGui::cursorHover && !inMove) return;
    inMove = false;
    TurnAroundCamera();
    ZoomCamera();
    PanCamera();
    MouseClic();
    if (!DetectMouvement::tactile && csvLoader::mode == Mode::point) HoverCheck();
}

void DeplacementCamera::TurnAroundCamera() {
    if (!Gesture::click || !(glm::length(Gesture::distanceSlide) > 0)) return;
    thisTransform->rotateAround(cible->position(), {0, 1, 0}, Gesture::distanceSlide.x * vitesseRotation);
    thisTransform->rotateAround(cible->position(), thisTransform->right(), -(Gesture::distanceSlide.y * vitesseRotation));
    inMove = true;
}

void DeplacementCamera::ZoomCamera() {
    float scrollForce = Gesture::distanceZoom;
    if (scrollForce == 0) {
        if (!Gesture::clickDroit) return;
        scrollForce = Gesture::distanceSlide.y / Engine::current().screenSize().y;
    }
    inMove = true;
    glm::vec3 f = thisTransform->forward();
    float d = glm::distance(thisTransform->position(), cible->position());
    thisTransform->setPosition(thisTransform->position() + f * scrollForce * (d / distanceMinimum * vitesseZoom));
    // Measured along the line of sight, so that a step large enough to carry the camera past
    // the target counts as too near instead of leaving it behind, looking away.
    float d2 = glm::dot(cible->position() - thisTransform->position(), f);
    if (d2 < distanceMinimum) thisTransform->setPosition(cible->position() - f * distanceMinimum);
    else if (d2 > distanceMaximum) thisTransform->setPosition(cible->position() - f * distanceMaximum);
}

float DeplacementCamera::worldPerPixel() {
    if (!mainCamera || !thisTransform || !cible) return 0.0f;
    float depth = glm::dot(cible->position() - thisTransform->position(), thisTransform->forward());
    float viewHeight = mainCamera->pixelRect(Engine::current().screenSize()).w;
    if (viewHeight <= 0) return 0.0f;
    return 2.0f * depth * std::tan(glm::radians(mainCamera->fieldOfView) * 0.5f) / viewHeight;
}

// The pan follows the pointer (or the middle of two fingers) pixel for pixel at the target's
// depth, so that what was under it stays under it however near the camera is.
void DeplacementCamera::PanCamera() {
    bool panning = Gesture::clickMolette || Gesture::nbTouch == 2;
    glm::vec2 centre = Gesture::centreMouvement;
    bool continued = panning && wasPanning && !Gesture::clickChanged;
    wasPanning = panning;
    glm::vec2 moved = centre - panCentre;
    panCentre = centre;
    if (!continued) return;
    // Two fingers that move apart pinch rather than pan.
    if (Gesture::tactile && Gesture::distancePan == glm::vec2(0.0f)) return;
    float scale = worldPerPixel() * vitessePan;
    glm::vec3 shift = -(thisTransform->right() * moved.x + thisTransform->up() * moved.y) * scale;
    cible->setPosition(cible->position() + shift);
    thisTransform->setPosition(thisTransform->position() + shift);
    inMove = true;
}

void DeplacementCamera::MouseClic() {
    if (Input::getMouseButtonDown(0)) {
        clickStart = now();
        pressPosition = Input::mousePosition();
        movedSincePress = false;
    }
    // A flick that went away and came back is a drag all the same.
    float slop = kClickSlopPixels * Engine::current().pixelRatio();
    if ((Input::getMouseButton(0) || Input::getMouseButtonUp(0)) && glm::distance(Input::mousePosition(), pressPosition) > slop)
        movedSincePress = true;
    if (!Input::getMouseButtonUp(0) || !(now() - clickStart < fastClick) || movedSincePress) return;
    Scene& scene = *object()->scene();
    bool hitSomething = raycast(scene, ray, std::numeric_limits<float>::infinity(), kAllLayers, hit);
    if (CunRuler::active) {
        if (hitSomething) CunRuler::pick(hit);
        return;
    }
    if (!hitSomething) {
        deselectPoint();
        return;
    }
    log(hit.object->name);
    if (csvLoader::askForPointData(hit.object->name)) {
        selectPoint(hit.object);
        return;
    }
    if (AlternativeLocation* location = csvLoader::askForAlternativeData(hit.object->name)) {
        clickStart -= fastClick;
        csvLoader::selectAlternative(location, hit.object == location->ringMirror);
        return;
    }
    if (hit.object->name != "body_HD") return;
    if (SceneObject* choice = nearestMarker(hit.point, kClickReach)) selectPoint(choice);
    else deselectPoint();
}

SceneObject* DeplacementCamera::markerNear(glm::vec3 point, float within) { return nearestMarker(point, within); }

void DeplacementCamera::HoverCheck() {
    Scene& scene = *object()->scene();
    if (raycast(scene, ray, std::numeric_limits<float>::infinity(), kAllLayers, hit)) {
        if (AcupunturePoint* p = csvLoader::askForPointData(hit.object->name)) {
            if (!csvLoader::selectedPoint) csvLoader::highlightPoint(p);
            return;
        }
        // A ring stands for its point: pointing at it highlights the point's meridian.
        if (AlternativeLocation* location = csvLoader::askForAlternativeData(hit.object->name)) {
            if (!csvLoader::selectedPoint) csvLoader::highlightPoint(csvLoader::askForPointData(location->point));
            return;
        }
    }
    if (csvLoader::mode == Mode::point && !csvLoader::selectedPoint) csvLoader::showAllPoints();
}

void DeplacementCamera::selectPoint(SceneObject* point) {
    selectedPoint = csvLoader::askForPointData(point->name);
    if (!selectedPoint) return;
    clickStart -= fastClick;
    bool mirror = selectedPoint->pointSphereMirror && point == selectedPoint->pointSphereMirror;
    csvLoader::selectPoint(selectedPoint, mirror, false);
}

void DeplacementCamera::deselectPoint() {
    csvLoader::deselectPoint();
    if (csvLoader::mode == Mode::point) csvLoader::showAllPoints();
}

}  // namespace vireo
