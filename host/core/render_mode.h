// How the engine draws on this machine. WebKit's Skia draws with GL by default; without a GPU
// that GL is Mesa's software rasteriser, whose first frame (text, borders, rounded corners)
// costs far more than Skia's own CPU raster. So on a machine with no usable DRM render node the
// host asks for CPU rendering, unless the user has chosen either way with the variable.
#pragma once

#include <string>

namespace kestrune {

inline constexpr const char* kCpuRenderingVariable = "WEBKIT_SKIA_ENABLE_CPU_RENDERING";

// True when dri_dir holds a render node (renderD*) this process can open for reading and writing.
bool has_usable_render_node(const std::string& dri_dir);

// Sets kCpuRenderingVariable to "1" for this process when it is unset and dri_dir has no usable
// render node; returns whether it set it. Call before GTK and WebKit start (the engine's
// processes inherit the environment).
bool prefer_cpu_rendering_without_gpu(const std::string& dri_dir = "/dev/dri");

// True when the page should be drawn without the engine's GL compositor: no usable render node
// and the user has not asked for GL (kCpuRenderingVariable "0"). Without a GPU that compositor
// runs on Mesa's software rasteriser too, whose code and buffers cost the web process and the
// host together about 85 MB of memory, for nothing the CPU path cannot draw.
bool composite_without_gl(const std::string& dri_dir = "/dev/dri");

}  // namespace kestrune
