// Materials and per-renderer property overrides.
//
// A material is shared by every renderer that uses it; a renderer's property override set
// (PropertyBlock) changes single properties for that renderer only, so looks are switched
// by swapping a shared material and an override set, never by creating materials.
#pragma once
#include <glm/glm.hpp>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace vireo {

// Copies share their properties until one of them changes (copy on write): handing one
// override set to many renderers copies no maps.
class PropertyBlock {
public:
    void setColor(const std::string& name, const glm::vec4& c) { own().colors[name] = c; }
    void setFloat(const std::string& name, float f) { own().floats[name] = f; }
    std::optional<glm::vec4> color(const std::string& name) const;
    std::optional<float> getFloat(const std::string& name) const;
    bool empty() const { return !data_ || (data_->colors.empty() && data_->floats.empty()); }
    bool operator==(const PropertyBlock& other) const;
    void clear() { data_.reset(); }

private:
    struct Properties {
        std::map<std::string, glm::vec4> colors;
        std::map<std::string, float> floats;
        bool operator==(const Properties&) const = default;
    };
    Properties& own();
    std::shared_ptr<Properties> data_;
};

struct Material {
    std::string name;      // resource path it was loaded from, or a given name
    std::string shader;    // "lit", "glow", "transparent", "unlit" ...
    PropertyBlock properties;
    std::map<std::string, std::string> textures;  // property name -> texture resource path
    // Main colour, the "_Color" property.
    glm::vec4 color() const { return properties.color("_Color").value_or(glm::vec4(1.0f)); }
    void setColor(const glm::vec4& c) { properties.setColor("_Color", c); }
};

// Property names the point looks use.
inline constexpr const char* kMainColor = "_Color";
inline constexpr const char* kGlowColor = "_GlowColor";
inline constexpr const char* kGlowTexColor = "_GlowTexColor";
inline constexpr const char* kGlowPower = "_GlowPower";

}  // namespace vireo
