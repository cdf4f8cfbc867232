// The one compiled copy of the glTF reader and writer, shared by the engine and the
// tools that make and read the body model (the configuration is in CMakeLists.txt).
#define TINYGLTF_IMPLEMENTATION
#include <tiny_gltf.h>
