# Every dependency, found through its own CMake package or pkg-config; no paths
# into the build root. Targets the subsystems link:
#   dawn::webgpu_dawn  SDL3::SDL3  fmt::fmt  absl::flat_hash_map ...  PNG::PNG
#   ZLIB::ZLIB  zstd::libzstd  GTest::gtest  benchmark::benchmark
#   PkgConfig::SQLITE3  PkgConfig::XXHASH  PkgConfig::FREETYPE  PkgConfig::FONTCONFIG  PkgConfig::STB
#   PkgConfig::IMGUI  PkgConfig::AVCODEC  PkgConfig::AVFORMAT  PkgConfig::AVUTIL
#   PkgConfig::SWSCALE  imgui_backends
find_package(Threads REQUIRED)
find_package(Dawn CONFIG REQUIRED)
find_package(SDL3 CONFIG REQUIRED)
find_package(fmt CONFIG REQUIRED)
find_package(absl CONFIG REQUIRED)
find_package(PNG REQUIRED)
find_package(ZLIB REQUIRED)
find_package(zstd CONFIG REQUIRED)
find_package(GTest CONFIG REQUIRED)
find_package(benchmark CONFIG REQUIRED)
include(GoogleTest)

find_package(PkgConfig REQUIRED)
pkg_check_modules(SQLITE3 REQUIRED IMPORTED_TARGET sqlite3)
pkg_check_modules(XXHASH REQUIRED IMPORTED_TARGET libxxhash)
pkg_check_modules(FREETYPE REQUIRED IMPORTED_TARGET freetype2)
pkg_check_modules(FONTCONFIG REQUIRED IMPORTED_TARGET fontconfig)
pkg_check_modules(STB REQUIRED IMPORTED_TARGET stb)
pkg_check_modules(IMGUI REQUIRED IMPORTED_TARGET imgui)
pkg_check_modules(AVCODEC REQUIRED IMPORTED_TARGET libavcodec)
pkg_check_modules(AVFORMAT REQUIRED IMPORTED_TARGET libavformat)
pkg_check_modules(AVUTIL REQUIRED IMPORTED_TARGET libavutil)
pkg_check_modules(SWSCALE REQUIRED IMPORTED_TARGET libswscale)

# Dear ImGui's library holds none of the SDL3, SDL-renderer and WebGPU back
# ends; they are compiled from the example back-end sources the package ships,
# unchanged, against Dawn's C header.
find_path(KV_IMGUI_BACKENDS imgui_impl_wgpu.cpp PATHS /usr/share/doc/libimgui-dev/examples/backends
          NO_DEFAULT_PATH REQUIRED)
add_library(imgui_backends STATIC ${KV_IMGUI_BACKENDS}/imgui_impl_sdl3.cpp
            ${KV_IMGUI_BACKENDS}/imgui_impl_sdlrenderer3.cpp ${KV_IMGUI_BACKENDS}/imgui_impl_wgpu.cpp)
target_compile_definitions(imgui_backends PUBLIC IMGUI_IMPL_WEBGPU_BACKEND_DAWN)
target_include_directories(imgui_backends SYSTEM PUBLIC ${IMGUI_INCLUDEDIR} ${IMGUI_INCLUDEDIR}/backends)
target_link_libraries(imgui_backends PUBLIC PkgConfig::IMGUI SDL3::SDL3 dawn::webgpu_dawn)
# Not our code: its warnings are the library's to mend.
target_compile_options(imgui_backends PRIVATE -w)

# The console's CPU: test programs are cross-compiled for it.
find_program(KV_PPC_CC powerpc-linux-gnu-gcc)
find_program(KV_PPC_OBJCOPY powerpc-linux-gnu-objcopy)
# Window tests run under a virtual X server of their own (tools/with-xvfb).
find_program(KV_XVFB Xvfb)
if(KV_XVFB)
  set(KV_WITH_XVFB ${PROJECT_SOURCE_DIR}/tools/with-xvfb)
endif()
# Keys for the program's window in the tests that play it as a user would.
find_program(KV_XDOTOOL xdotool)
if(NOT KV_XDOTOOL)
  set(KV_XDOTOOL "")
endif()
