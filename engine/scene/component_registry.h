// The registration table: component types by name, with their settable fields and the
// public operations that interface events can be bound to by name.
//
//   registry.add<csvLoader>("csvLoader")
//       .field("baseURL", &csvLoader::baseURL)
//       .field("PointGroup", &csvLoader::PointGroup)     // a reference by path
//       .op("saveNotesPerso", [](csvLoader& c, const Args& a) { ... });
//
// Scene files set fields by these names; a field of a type the reader does not know is a
// build error, a field name the table lacks is logged and skipped when the scene loads.
#pragma once
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "render/material.h"
#include "render/mesh.h"
#include "scene/component.h"
#include "scene/scene_object.h"

namespace vireo {

class SceneObject;
class Resources;
struct Texture;
struct AudioClip;

using Args = std::vector<std::string>;

// Resolves references of scene files: objects by absolute path, resources by path.
class FieldReader {
public:
    virtual ~FieldReader() = default;
    virtual SceneObject* object(const std::string& path) = 0;
    virtual Resources& resources() = 0;
    void warn(const std::string& message);
};

// An event bound to a public operation of a component, by name.
struct EventBinding {
    SceneObject* target = nullptr;
    std::string component;
    std::string operation;
    Args args;
    // Calls the operation; extra arguments (a toggle's state, a dropdown's index) follow
    // the bound ones.
    void invoke(const Args& extra = {}) const;
};
using Event = std::vector<EventBinding>;
void invokeEvent(const Event& event, const Args& extra = {});

// Readers of field values from their JSON form.
void readValue(const nlohmann::json& j, FieldReader& r, std::string& out);
void readValue(const nlohmann::json& j, FieldReader& r, float& out);
void readValue(const nlohmann::json& j, FieldReader& r, int& out);
void readValue(const nlohmann::json& j, FieldReader& r, bool& out);
void readValue(const nlohmann::json& j, FieldReader& r, glm::vec2& out);
void readValue(const nlohmann::json& j, FieldReader& r, glm::vec3& out);
void readValue(const nlohmann::json& j, FieldReader& r, glm::vec4& out);
void readValue(const nlohmann::json& j, FieldReader& r, SceneObject*& out);
void readValue(const nlohmann::json& j, FieldReader& r, std::shared_ptr<Material>& out);
void readValue(const nlohmann::json& j, FieldReader& r, std::shared_ptr<const SceneObject>& out);
void readValue(const nlohmann::json& j, FieldReader& r, std::shared_ptr<const Texture>& out);
void readValue(const nlohmann::json& j, FieldReader& r, std::shared_ptr<const AudioClip>& out);
void readValue(const nlohmann::json& j, FieldReader& r, EventBinding& out);
// A mesh: {"sphere": radius, "rings": n, "segments": n}, {"plane": size, "cells": n} or "models/x#node".
void readValue(const nlohmann::json& j, FieldReader& r, std::shared_ptr<Mesh>& out);
template <class T>
void readValue(const nlohmann::json& j, FieldReader& r, std::vector<T>& out) {
    out.clear();
    for (auto& item : j) {
        T value{};
        readValue(item, r, value);
        out.push_back(std::move(value));
    }
}
// A reference to a component: {"ref": "/path", "component": "Type"} or "/path".
template <class T>
void readValue(const nlohmann::json& j, FieldReader& r, T*& out) {
    SceneObject* o = nullptr;
    readValue(j.is_object() ? j.at("ref") : j, r, o);
    out = o ? o->template get<T>() : nullptr;
}

struct ComponentType {
    std::string name;
    std::function<std::unique_ptr<Component>()> create;
    std::map<std::string, std::function<void(Component&, const nlohmann::json&, FieldReader&)>> fields;
    std::map<std::string, std::function<void(Component&, const Args&)>> operations;
};

template <class T>
class TypeBuilder {
public:
    explicit TypeBuilder(ComponentType& type) : type_(type) {}
    template <class M, class C>
    TypeBuilder& field(const std::string& name, M C::*member) {
        type_.fields[name] = [member](Component& c, const nlohmann::json& j, FieldReader& r) {
            readValue(j, r, static_cast<T&>(c).*member);
        };
        return *this;
    }
    // A field with its own reading code.
    TypeBuilder& setter(const std::string& name, std::function<void(T&, const nlohmann::json&, FieldReader&)> fn) {
        type_.fields[name] = [fn](Component& c, const nlohmann::json& j, FieldReader& r) { fn(static_cast<T&>(c), j, r); };
        return *this;
    }
    TypeBuilder& op(const std::string& name, std::function<void(T&, const Args&)> fn) {
        type_.operations[name] = [fn](Component& c, const Args& a) { fn(static_cast<T&>(c), a); };
        return *this;
    }
    // An operation without arguments.
    TypeBuilder& op(const std::string& name, void (T::*fn)()) {
        type_.operations[name] = [fn](Component& c, const Args&) { (static_cast<T&>(c).*fn)(); };
        return *this;
    }

private:
    ComponentType& type_;
};

class ComponentRegistry {
public:
    static ComponentRegistry& instance();
    template <class T>
    TypeBuilder<T> add(const std::string& name) {
        auto& type = types_[name];
        type.name = name;
        type.create = [] { return std::make_unique<T>(); };
        return TypeBuilder<T>(type);
    }
    const ComponentType* find(const std::string& name) const;

private:
    std::map<std::string, ComponentType> types_;
};

// Registers the engine's own component types (renderers, colliders, cameras, audio).
void registerEngineComponents();

}  // namespace vireo
