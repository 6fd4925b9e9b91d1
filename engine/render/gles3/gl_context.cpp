/*
 * Gives the calling code a current OpenGL ES 3 context, either one made here without any surface
 * or one belonging to a window. Both share a single process-wide state. The surfaceless context is
 * made on the first request that finds no window registered, and the outcome, context or error
 * text, is kept for later requests. While a window is registered, its callback makes the context
 * current and EGL is not touched here.
 */
#include "engine/render/gles3/gl_context.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES3/gl3.h>

#include <cstdio>
#include <cstdlib>

#include "engine/base/errors.h"
#include "engine/base/log.h"

#ifndef EGL_PLATFORM_SURFACELESS_MESA
#define EGL_PLATFORM_SURFACELESS_MESA 0x31DD
#endif

namespace engine {
namespace {

struct State {
  bool tried = false;
  std::string error;  // why there is no context
  EGLDisplay display = EGL_NO_DISPLAY;
  EGLContext context = EGL_NO_CONTEXT;
  std::string renderer, version;
  // While this is set, windowCurrent is called with it and the surfaceless context is left aside.
  void* window = nullptr;
  GlContext::MakeCurrentFn windowCurrent = nullptr;
};

State& state() {
  // Built on the first call, so it does not depend on the initialisation order of other statics.
  static State s;
  return s;
}

// eglGetError also resets the error, so this has to run straight after the call that failed.
std::string EglError(const char* what) {
  char code[16];
  std::snprintf(code, sizeof code, "0x%04X", static_cast<unsigned>(eglGetError()));
  return std::string(what) + " (EGL error " + code + ")";
}

// Needs a current context: without one glGetString gives null, which is stored as an empty string.
void NoteDriver(State& s) {
  auto str = [](GLenum e) {
    const auto* v = reinterpret_cast<const char*>(glGetString(e));
    return std::string(v ? v : "");
  };
  s.renderer = str(GL_RENDERER);
  s.version = str(GL_VERSION);
  Log::Info("OpenGL ES: " + s.renderer + ", " + s.version);
}

// Returns an empty string on success and otherwise the reason, which MakeCurrent puts into its
// exception. The handles are stored in the state as they are obtained, so after a failure some may
// be set.
std::string Create(State& s) {
  // llvmpipe draws the same picture whatever the core count when its threads are fixed.
  setenv("LP_NUM_THREADS", "0", 0);
  // An extension function has to be looked up at run time.
  auto getPlatformDisplay =
      reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
  if (!getPlatformDisplay) return "EGL has no platform displays (eglGetPlatformDisplayEXT)";
  s.display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  if (s.display == EGL_NO_DISPLAY) return EglError("no surfaceless EGL display");
  EGLint major = 0, minor = 0;
  if (!eglInitialize(s.display, &major, &minor)) return EglError("EGL does not initialise");
  if (!eglBindAPI(EGL_OPENGL_ES_API)) return EglError("EGL has no OpenGL ES");
  const EGLint configAttribs[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_ES3_BIT, EGL_SURFACE_TYPE, EGL_PBUFFER_BIT,
                                  EGL_NONE};
  EGLConfig config = nullptr;
  EGLint count = 0;
  // The call can succeed with no match, so the count is checked as well.
  if (!eglChooseConfig(s.display, configAttribs, &config, 1, &count) || count < 1) {
    // Some surfaceless drivers list configs without surface types.
    const EGLint any[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_ES3_BIT, EGL_NONE};
    if (!eglChooseConfig(s.display, any, &config, 1, &count) || count < 1) return "no OpenGL ES 3 configuration";
  }
  const EGLint contextAttribs[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 0, EGL_NONE};
  s.context = eglCreateContext(s.display, config, EGL_NO_CONTEXT, contextAttribs);
  if (s.context == EGL_NO_CONTEXT) return EglError("no OpenGL ES 3.0 context");
  // With no surface there is no default framebuffer, so drawing needs a framebuffer object of its
  // own.
  if (!eglMakeCurrent(s.display, EGL_NO_SURFACE, EGL_NO_SURFACE, s.context))
    return EglError("the context cannot be made current without a surface");
  NoteDriver(s);
  return {};
}

}  // namespace

void GlContext::MakeCurrent() {
  State& s = state();
  if (s.window) {
    s.windowCurrent(s.window);
    return;
  }
  if (!s.tried) {
    // Set before the attempt, so a failure is remembered: later calls throw the same reason
    // instead of trying again.
    s.tried = true;
    s.error = Create(s);
  }
  if (!s.error.empty()) throw IOError("no OpenGL ES 3 driver for drawing: " + s.error);
  // Skips the switch when the context is already current on this thread.
  if (eglGetCurrentContext() != s.context) eglMakeCurrent(s.display, EGL_NO_SURFACE, EGL_NO_SURFACE, s.context);
}

// A null window goes back to the surfaceless context if there is one; if not, the next MakeCurrent
// tries to create it. The driver strings are read only after makeCurrent, since they come from the
// current context.
void GlContext::UseWindow(void* window, MakeCurrentFn makeCurrent) {
  State& s = state();
  s.window = window;
  s.windowCurrent = makeCurrent;
  if (window) {
    makeCurrent(window);
    NoteDriver(s);
  } else if (s.context != EGL_NO_CONTEXT) {
    eglMakeCurrent(s.display, EGL_NO_SURFACE, EGL_NO_SURFACE, s.context);
  }
}

const std::string& GlContext::renderer() { return state().renderer; }
const std::string& GlContext::version() { return state().version; }

}  // namespace engine
