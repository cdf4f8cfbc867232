# What the web build takes from the host and from tools/web/setup, before any layer is
# added: Debian's header-only libraries (through a folder of links, since /usr/include
# itself would hide Emscripten's C library), SDL2 and the ImGui sources built for the web.
set(VIREO_WEB_CACHE "$ENV{HOME}/.cache/vireo-web" CACHE PATH "tools/web/setup's cache")
if(NOT EXISTS ${VIREO_WEB_CACHE}/paths.cmake)
  message(FATAL_ERROR "no ${VIREO_WEB_CACHE}/paths.cmake: run tools/web/setup first")
endif()
include(${VIREO_WEB_CACHE}/paths.cmake)

set(host_include ${CMAKE_BINARY_DIR}/host-include)
file(MAKE_DIRECTORY ${host_include})
foreach(entry glm nlohmann tiny_gltf.h)
  if(NOT EXISTS /usr/include/${entry})
    message(FATAL_ERROR "/usr/include/${entry} is missing (see tools/setup/packages.txt)")
  endif()
  file(CREATE_LINK /usr/include/${entry} ${host_include}/${entry} SYMBOLIC)
endforeach()
include_directories(SYSTEM ${CMAKE_CURRENT_LIST_DIR}/compat ${host_include} /usr/include/stb)

add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)

add_library(SDL2::SDL2 STATIC IMPORTED)
set_target_properties(SDL2::SDL2 PROPERTIES
  IMPORTED_LOCATION ${VIREO_WEB_SDL2_PREFIX}/lib/libSDL2.a
  INTERFACE_INCLUDE_DIRECTORIES ${VIREO_WEB_SDL2_PREFIX}/include/SDL2)

# C++ exceptions are used for errors (file writes, number parsing): native wasm exceptions.
add_compile_options(-fwasm-exceptions -Wno-deprecated-experimental-coroutine)
add_link_options(-fwasm-exceptions)
