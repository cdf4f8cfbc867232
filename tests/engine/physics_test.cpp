#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <string>
#include <vector>

#include "physics/physics.h"
#include "scene/scene.h"

namespace vireo {
namespace {

// A sphere with, far away, one small triangle: the sphere's triangles then share a few
// cells of the tree's grid, and the tree must still split and find them.
std::shared_ptr<Mesh> sphereWithAFarTriangle() {
    auto mesh = makeSphere(0.3f, 40, 80);
    mesh->normals.clear();
    uint32_t first = static_cast<uint32_t>(mesh->positions.size());
    mesh->positions.insert(mesh->positions.end(), {{500, 500, 500}, {500.1f, 500, 500}, {500, 500.1f, 500}});
    mesh->indices.insert(mesh->indices.end(), {first, first + 1, first + 2});
    return mesh;
}

TEST(Bvh, AgreesWithTheBruteForcePass) {
    struct Case {
        const char* name;
        std::shared_ptr<Mesh> mesh;
    } cases[] = {{"sphere", makeSphere(0.3f, 40, 80)}, {"sphere and a far triangle", sphereWithAFarTriangle()}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TriangleBvh bvh(c.mesh);
        std::mt19937 rng(7);
        std::uniform_real_distribution<float> u(-1, 1);
        int hits = 0;
        for (int i = 0; i < 2000; ++i) {
            glm::vec3 o(u(rng), u(rng), u(rng));
            glm::vec3 d = glm::normalize(glm::vec3(u(rng), u(rng), u(rng)) * 0.2f - o);
            TriangleHit a, b;
            bool ha = bvh.raycast(o, d, 10, a), hb = bvh.raycastBruteForce(o, d, 10, b);
            ASSERT_EQ(ha, hb) << i;
            if (ha) {
                ++hits;
                EXPECT_NEAR(a.t, b.t, 1e-5f);
            }
        }
        EXPECT_GT(hits, 500);
    }
}

// A mirrored strip: the halves meet in the plane x = 0, so the boxes of one half's leaves
// have a face in that plane. Rays lying in the plane must still find the strip.
TEST(Bvh, RaysInTheMirrorPlaneMeetAMirroredMesh) {
    auto mesh = std::make_shared<Mesh>();
    const int rows = 64;
    for (int i = 0; i <= rows; ++i)
        for (float x : {-0.1f, 0.0f, 0.1f}) mesh->positions.push_back({x, i * 0.01f, 0.0f});
    for (int i = 0; i < rows; ++i)
        for (uint32_t c = 0; c < 2; ++c) {
            uint32_t a = static_cast<uint32_t>(i) * 3 + c, b = a + 3;
            mesh->indices.insert(mesh->indices.end(), {a, a + 1, b + 1, a, b + 1, b});
        }
    TriangleBvh bvh(mesh);
    for (int i = 1; i < rows; ++i) {
        SCOPED_TRACE(i);
        glm::vec3 o(0.0f, i * 0.01f + 0.003f, 1.0f);
        for (glm::vec3 d : {glm::vec3(0, 0, -1), glm::normalize(glm::vec3(0, 0.002f, -1))}) {
            TriangleHit a, b;
            ASSERT_TRUE(bvh.raycastBruteForce(o, d, 10, b));
            ASSERT_TRUE(bvh.raycast(o, d, 10, a));
            EXPECT_NEAR(a.t, b.t, 1e-5f);
        }
    }
}

// Millimetre triangles seen from a metre away, each ray aimed at the edge two of them
// share: the rounding of single precision must not let it through.
TEST(Bvh, RaysFromAfarAimedAtASharedEdgeHitIt) {
    auto mesh = std::make_shared<Mesh>();
    const int rows = 200;
    const float cell = 0.001f;
    for (int i = 0; i <= rows; ++i)
        for (float x : {-cell, 0.0f, cell}) mesh->positions.push_back({x, 1.6f + i * cell, 0.08f + 0.3f * i * cell});
    for (int i = 0; i < rows; ++i)
        for (uint32_t c = 0; c < 2; ++c) {
            uint32_t a = static_cast<uint32_t>(i) * 3 + c, b = a + 3;
            mesh->indices.insert(mesh->indices.end(), {a, a + 1, b + 1, a, b + 1, b});
        }
    TriangleBvh bvh(mesh);
    int missed = 0;
    for (int i = 0; i < rows; ++i)
        for (float skew : {0.011f, -0.023f, 0.037f}) {
            glm::vec3 target(0.0f, 1.6f + (i + 0.37f) * cell, 0.08f + 0.3f * (i + 0.37f) * cell);
            glm::vec3 d = glm::normalize(glm::vec3(skew, -0.5f, -0.8f));
            TriangleHit h;
            if (!bvh.raycast(target - d, d, 2.0f, h) || std::abs(h.t - 1.0f) > 1e-4f) ++missed;
        }
    EXPECT_EQ(missed, 0);
}

TEST(Raycast, NearestColliderOnTheMaskedLayersWithOutwardNormals) {
    Scene scene("t");
    SceneObject* body = scene.createObject("body");
    body->setLayer(layerIndex("modelAcupuncture"));
    body->setLocalScale({-1, 1, 1});  // a mirrored mesh keeps outward normals
    body->add<MeshCollider>()->setMesh(makeSphere(0.2f, 24, 48));
    SceneObject* marker = scene.createObject("marker");
    marker->setLocalPosition({0.3f, 0, 0});
    marker->add<SphereCollider>()->radius = 0.01f;

    Ray ray{{1, 0, 0}, {-1, 0, 0}};
    RaycastHit hit;
    ASSERT_TRUE(raycast(scene, ray, 5, kAllLayers, hit));
    EXPECT_EQ(hit.object, marker);
    EXPECT_NEAR(hit.distance, 0.69f, 1e-4f);

    ASSERT_TRUE(raycast(scene, ray, 5, layerMask("modelAcupuncture"), hit));
    EXPECT_EQ(hit.object, body);
    EXPECT_NEAR(hit.point.x, 0.2f, 2e-3f);
    EXPECT_GT(hit.normal.x, 0.99f);

    EXPECT_FALSE(raycast(scene, ray, 0.5f, layerMask("modelAcupuncture"), hit));  // too short
    ASSERT_TRUE(raycast(scene, ray, std::numeric_limits<float>::infinity(), layerMask("modelAcupuncture"), hit));
    EXPECT_NEAR(hit.distance, 0.8f, 2e-3f);  // an unlimited ray
    marker->setActive(false);
    ASSERT_TRUE(raycast(scene, ray, 5, kAllLayers, hit));
    EXPECT_EQ(hit.object, body);
}

// The index of colliders follows what happens to them after they were listed: added in
// numbers (past the point where the marker tree is built), moved, moved with their group,
// put on another layer and removed.
TEST(Raycast, FindsCollidersWhereTheyAreAfterMovesLayerChangesAndRemovals) {
    Scene scene("t");
    SceneObject* group = scene.createObject("group");
    std::vector<SceneObject*> markers;
    for (int i = 0; i < 300; ++i) {
        SceneObject* m = scene.createObject("m" + std::to_string(i), group);
        m->setLocalPosition({0.1f * static_cast<float>(i % 20), 0.1f * static_cast<float>(i / 20), 0});
        m->add<SphereCollider>()->radius = 0.02f;
        markers.push_back(m);
    }
    auto hitAt = [&](glm::vec3 at, unsigned mask = kAllLayers) -> SceneObject* {
        RaycastHit hit;
        return raycast(scene, {at + glm::vec3(0, 0, -1), {0, 0, 1}}, 5, mask, hit) ? hit.object : nullptr;
    };
    EXPECT_EQ(hitAt({0.5f, 0.3f, 0}), markers[65]);  // the tree is built on this first ray
    markers[65]->setLocalPosition({5, 5, 0});
    EXPECT_EQ(hitAt({0.5f, 0.3f, 0}), nullptr);
    EXPECT_EQ(hitAt({5, 5, 0}), markers[65]);
    group->setLocalPosition({0, 0, 1});  // every marker moves with its group
    EXPECT_EQ(hitAt({0.2f, 0.1f, 1}), markers[22]);
    markers[22]->setLayer(layerIndex("modelAcupuncture"));
    EXPECT_EQ(hitAt({0.2f, 0.1f, 1}, layerMask("Default")), nullptr);
    EXPECT_EQ(hitAt({0.2f, 0.1f, 1}, layerMask("modelAcupuncture")), markers[22]);
    scene.destroy(markers[22]);
    scene.destroy(markers[0]);
    scene.flushDestroyed();
    EXPECT_EQ(hitAt({0.2f, 0.1f, 1}), nullptr);
    EXPECT_EQ(hitAt({0, 0, 1}), nullptr);
    EXPECT_EQ(hitAt({0.1f, 0, 1}), markers[1]);
    // Enough moves that the tree is built again from where they now stand.
    for (int i = 100; i < 300; ++i) markers[static_cast<size_t>(i)]->setLocalPosition({-3, 0.1f * static_cast<float>(i - 100), 0});
    EXPECT_EQ(hitAt({-3, 5, 1}), markers[150]);
    EXPECT_EQ(hitAt({0.1f, 0, 1}), markers[1]);
}

// The tree is built on a worker thread: a cast straight after the mesh is set, and casts
// from a second collider sharing the mesh, must still see the whole mesh.
TEST(Raycast, ACastBeforeTheTreeIsBuiltWaitsForItAndHits) {
    Scene scene("t");
    auto mesh = makeSphere(0.5f, 200, 400);
    SceneObject* first = scene.createObject("first");
    first->add<MeshCollider>()->setMesh(mesh);
    SceneObject* second = scene.createObject("second");
    second->setLocalPosition({3, 0, 0});
    second->add<MeshCollider>()->setMesh(mesh);
    RaycastHit hit;
    ASSERT_TRUE(raycast(scene, {{-2, 0, 0}, {1, 0, 0}}, 10, kAllLayers, hit));
    EXPECT_EQ(hit.object, first);
    EXPECT_NEAR(hit.distance, 1.5f, 1e-3f);
    ASSERT_TRUE(raycast(scene, {{3, 0, -2}, {0, 0, 1}}, 10, kAllLayers, hit));
    EXPECT_EQ(hit.object, second);
    EXPECT_NEAR(hit.distance, 1.5f, 1e-3f);
}

}  // namespace
}  // namespace vireo
