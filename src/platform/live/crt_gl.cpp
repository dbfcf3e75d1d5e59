// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/live/crt_gl.h"

#include <SDL.h>
#include <SDL_opengl.h>

#include <cstdio>
#include <string>
#include <type_traits>

#include "platform/crt.h"

namespace platform::live {

namespace {

// The shader's constants come from the one place the recorder takes them from.
std::string Constants() {
  char text[512];
  // GLSL of these versions does not turn an int into a float by itself, so each value needs a
  // decimal point: 2.2 is written as 2.2000, and the integer 400 gets its ".0" from the format.
  std::snprintf(text, sizeof text,
                "const float kGamma = %.4f;\nconst float kBeamDark = %.4f;\nconst float kBeamBright = %.4f;\n"
                "const float kSpot = %.4f;\nconst float kMask = %.4f;\nconst float kGlow = %.4f;\n"
                "const float kGlowFrom = %.4f;\nconst float kGlowSpread = %.4f;\nconst float kTubeLines = %d.0;\n",
                crt::kGamma, crt::kBeamDark, crt::kBeamBright, crt::kSpot, crt::kMask, crt::kGlow, crt::kGlowFrom,
                crt::kGlowSpread, crt::kTubeLines);
  return text;
}

// Passes clip-space corners straight through and hands on no texture coordinates; the fragment
// shader works out its place in the picture from gl_FragCoord and u_dst.
const char* const kVertex = R"(
attribute vec2 a_pos;
void main() { gl_Position = vec4(a_pos, 0.0, 1.0); }
)";

// u_dst: the picture's left, bottom, width, height in window pixels (GL's origin, bottom
// left). u_crt: 1 for the monitor look, 0 for sharp; u_shift: where the tube lines sit
// (platform/crt.h LineCentre); u_mask: 1 where the grille has room (3 pixels a column).
const char* const kFragment = R"(
uniform sampler2D u_frame;
uniform vec4 u_dst;
uniform float u_crt;
uniform float u_shift;
uniform float u_mask;
const vec2 kSource = vec2(320.0, 200.0);
const float kPi = 3.14159265;

vec3 Texel(float x, float y) {
  vec2 at = (vec2(clamp(x, 0.0, kSource.x - 1.0), clamp(y, 0.0, kSource.y - 1.0)) + 0.5) / kSource;
  return texture2D(u_frame, at).rgb;
}

vec3 Lin(vec3 c) { return pow(c, vec3(kGamma)); }

// Nearest up to the whole multiple at or above the picture, then linear down to it.
float SharpAxis(float pix, float dst, float src, out float a, out float b) {
  float k = ceil(dst / src);
  float t = pix * src * k / dst - 0.5;
  float i = floor(t);
  a = floor(max(i, 0.0) / k);
  b = floor(min(i + 1.0, src * k - 1.0) / k);
  return t - i;
}

// One tube line: the source row under the soft spot around u.
vec3 Spot(float u, float row) {
  float first = floor(u) - 1.0;
  vec3 sum = vec3(0.0);
  float weights = 0.0;
  for (int i = 0; i < 4; ++i) {
    float d = (u - (first + float(i))) / kSpot;
    float w = exp(-0.5 * d * d);
    sum += w * Lin(Texel(first + float(i), row));
    weights += w;
  }
  return sum / weights;
}

float Beam(float d, vec3 c) {
  float sigma = kBeamDark + (kBeamBright - kBeamDark) * clamp(max(c.r, max(c.g, c.b)), 0.0, 1.0);
  return exp(-0.5 * d * d / (sigma * sigma)) / (sigma * sqrt(2.0 * kPi));
}

void main() {
  vec2 pix = vec2(gl_FragCoord.x - u_dst.x, u_dst.w - (gl_FragCoord.y - u_dst.y));
  if (pix.x < 0.0 || pix.y < 0.0 || pix.x > u_dst.z || pix.y > u_dst.w) {
    gl_FragColor = vec4(0.0, 0.0, 0.0, 1.0);
    return;
  }
  if (u_crt < 0.5) {
    float ax, bx, ay, by;
    float fx = SharpAxis(pix.x, u_dst.z, kSource.x, ax, bx);
    float fy = SharpAxis(pix.y, u_dst.w, kSource.y, ay, by);
    vec3 top = mix(Texel(ax, ay), Texel(bx, ay), fx);
    vec3 bottom = mix(Texel(ax, by), Texel(bx, by), fx);
    gl_FragColor = vec4(mix(top, bottom, fy), 1.0);
    return;
  }
  float p = u_dst.w / kTubeLines;
  float u = pix.x * kSource.x / u_dst.z - 0.5;
  float j = floor((pix.y + u_shift) / p - 0.5);
  vec3 light = vec3(0.0);
  for (int t = 0; t < 2; ++t) {
    float line = j + float(t);
    if (line < 0.0 || line >= kTubeLines) continue;
    float d = (pix.y - ((line + 0.5) * p - u_shift)) / p;
    vec3 c = Spot(u, floor(line / 2.0));
    light += Beam(d, c) * c;
  }
  // The glow: what is bright around here, spread a little.
  float v = pix.y * kSource.y / u_dst.w - 0.5;
  vec3 glow = vec3(0.0);
  float weights = 0.0;
  for (int dy = -1; dy <= 1; ++dy) {
    for (int dx = -1; dx <= 1; ++dx) {
      vec2 o = vec2(float(dx), float(dy)) * kGlowSpread;
      float w = exp(-0.5 * dot(o, o) / (kGlowSpread * kGlowSpread));
      glow += w * max(Lin(Texel(floor(u + 0.5 + o.x), floor(v + 0.5 + o.y))) - kGlowFrom, 0.0);
      weights += w;
    }
  }
  light += kGlow * glow / weights;
  if (u_mask > 0.5) {
    float stripe = mod(floor(gl_FragCoord.x), 3.0);
    vec3 grille = vec3(stripe == 0.0 ? 1.0 : 1.0 - kMask, stripe == 1.0 ? 1.0 : 1.0 - kMask,
                       stripe == 2.0 ? 1.0 : 1.0 - kMask);
    light *= grille / (1.0 - kMask * 2.0 / 3.0);
  }
  gl_FragColor = vec4(pow(clamp(light, 0.0, 1.0), vec3(1.0 / kGamma)), 1.0);
}
)";

}  // namespace

// The few GL calls the shader needs, looked up through SDL so nothing links to libGL
// (OpenGL 1.1's own have no pointer types: decltype of their prototypes stands in).
struct CrtGl::Gl {
  decltype(&glGetString) GetString;
  decltype(&glViewport) Viewport;
  decltype(&glClearColor) ClearColor;
  decltype(&glClear) Clear;
  decltype(&glGenTextures) GenTextures;
  decltype(&glDeleteTextures) DeleteTextures;
  decltype(&glBindTexture) BindTexture;
  decltype(&glTexParameteri) TexParameteri;
  decltype(&glTexImage2D) TexImage2D;
  decltype(&glTexSubImage2D) TexSubImage2D;
  decltype(&glPixelStorei) PixelStorei;
  PFNGLCREATESHADERPROC CreateShader;
  PFNGLSHADERSOURCEPROC ShaderSource;
  PFNGLCOMPILESHADERPROC CompileShader;
  PFNGLGETSHADERIVPROC GetShaderiv;
  PFNGLGETSHADERINFOLOGPROC GetShaderInfoLog;
  PFNGLDELETESHADERPROC DeleteShader;
  PFNGLCREATEPROGRAMPROC CreateProgram;
  PFNGLATTACHSHADERPROC AttachShader;
  PFNGLBINDATTRIBLOCATIONPROC BindAttribLocation;
  PFNGLLINKPROGRAMPROC LinkProgram;
  PFNGLGETPROGRAMIVPROC GetProgramiv;
  PFNGLGETPROGRAMINFOLOGPROC GetProgramInfoLog;
  PFNGLDELETEPROGRAMPROC DeleteProgram;
  PFNGLUSEPROGRAMPROC UseProgram;
  PFNGLGETUNIFORMLOCATIONPROC GetUniformLocation;
  PFNGLUNIFORM1IPROC Uniform1i;
  PFNGLUNIFORM1FPROC Uniform1f;
  PFNGLUNIFORM4FPROC Uniform4f;
  PFNGLGENBUFFERSPROC GenBuffers;
  PFNGLDELETEBUFFERSPROC DeleteBuffers;
  PFNGLBINDBUFFERPROC BindBuffer;
  PFNGLBUFFERDATAPROC BufferData;
  PFNGLVERTEXATTRIBPOINTERPROC VertexAttribPointer;
  PFNGLENABLEVERTEXATTRIBARRAYPROC EnableVertexAttribArray;
  decltype(&glDrawArrays) DrawArrays;

  // Zero is no object to GL, and its delete calls ignore it.
  GLuint texture = 0, program = 0, buffer = 0;
  // Uniform locations, filled by Build once the program has linked. GL silently ignores a write to
  // location -1.
  GLint dst = -1, crt = -1, shift = -1, mask = -1;
  // Draw expands the indexed screen into this buffer, four bytes a pixel, before the upload. As
  // part of the heap-allocated Gl it stays off Draw's stack.
  uint8_t rgba[kScreenBytes * 4];

  // Needs a current context, since on some systems the lookup gives nothing without one; Open
  // calls it right after creating the context. It goes through the whole list, and one null
  // pointer is enough to make the result false.
  bool Load() {
    bool all = true;
    auto get = [&all](auto& fn, const char* name) {
      // The target type is taken from the member itself, so each pointer keeps its exact signature
      // and calling convention. decltype of a reference parameter is a reference type, hence the
      // remove_reference.
      fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(SDL_GL_GetProcAddress(name));
      all &= fn != nullptr;
    };
    get(GetString, "glGetString");
    get(Viewport, "glViewport");
    get(ClearColor, "glClearColor");
    get(Clear, "glClear");
    get(GenTextures, "glGenTextures");
    get(DeleteTextures, "glDeleteTextures");
    get(BindTexture, "glBindTexture");
    get(TexParameteri, "glTexParameteri");
    get(TexImage2D, "glTexImage2D");
    get(TexSubImage2D, "glTexSubImage2D");
    get(PixelStorei, "glPixelStorei");
    get(CreateShader, "glCreateShader");
    get(ShaderSource, "glShaderSource");
    get(CompileShader, "glCompileShader");
    get(GetShaderiv, "glGetShaderiv");
    get(GetShaderInfoLog, "glGetShaderInfoLog");
    get(DeleteShader, "glDeleteShader");
    get(CreateProgram, "glCreateProgram");
    get(AttachShader, "glAttachShader");
    get(BindAttribLocation, "glBindAttribLocation");
    get(LinkProgram, "glLinkProgram");
    get(GetProgramiv, "glGetProgramiv");
    get(GetProgramInfoLog, "glGetProgramInfoLog");
    get(DeleteProgram, "glDeleteProgram");
    get(UseProgram, "glUseProgram");
    get(GetUniformLocation, "glGetUniformLocation");
    get(Uniform1i, "glUniform1i");
    get(Uniform1f, "glUniform1f");
    get(Uniform4f, "glUniform4f");
    get(GenBuffers, "glGenBuffers");
    get(DeleteBuffers, "glDeleteBuffers");
    get(BindBuffer, "glBindBuffer");
    get(BufferData, "glBufferData");
    get(VertexAttribPointer, "glVertexAttribPointer");
    get(EnableVertexAttribArray, "glEnableVertexAttribArray");
    get(DrawArrays, "glDrawArrays");
    return all;
  }

  // "" when it compiled, else the compiler's words.
  std::string Compile(GLenum kind, const std::string& source, GLuint* shader) {
    *shader = CreateShader(kind);
    // The null length array tells GL that the string ends at its zero byte. GL copies the source,
    // so the string may go once the call returns.
    const char* text = source.c_str();
    ShaderSource(*shader, 1, &text, nullptr);
    CompileShader(*shader);
    GLint ok = 0;
    GetShaderiv(*shader, GL_COMPILE_STATUS, &ok);
    if (ok) return "";
    // Starts empty so that it is a valid string even if the driver writes nothing; a longer log is
    // cut to fit. The shader object still exists after a failure, and Build deletes it.
    char log[1024] = "";
    GetShaderInfoLog(*shader, sizeof log, nullptr, log);
    return std::string("the shader did not compile: ") + log;
  }

  // Compiles and links the program, then sets up the texture, the vertex buffer and the fixed GL
  // state that Draw relies on. Returns "" on success, else the reason. After a failure Open
  // deletes the context, and what was made here goes with it.
  std::string Build(bool es) {
    // The #version line must come before everything else in a shader, so this head goes in front
    // of the constants. GLSL ES has no default float precision in fragment shaders, so that
    // variant must declare one.
    std::string head = es ? "#version 100\n#ifdef GL_FRAGMENT_PRECISION_HIGH\nprecision highp float;\n#else\n"
                            "precision mediump float;\n#endif\n"
                          : "#version 110\n";
    GLuint vs = 0, fs = 0;
    std::string error = Compile(GL_VERTEX_SHADER, head + kVertex, &vs);
    if (error.empty()) error = Compile(GL_FRAGMENT_SHADER, head + Constants() + kFragment, &fs);
    if (error.empty()) {
      program = CreateProgram();
      AttachShader(program, vs);
      AttachShader(program, fs);
      // A binding takes effect only at the next link, so it has to precede LinkProgram. Index 0 is
      // the one VertexAttribPointer and EnableVertexAttribArray use below.
      BindAttribLocation(program, 0, "a_pos");
      LinkProgram(program);
      GLint ok = 0;
      GetProgramiv(program, GL_LINK_STATUS, &ok);
      if (!ok) {
        char log[1024] = "";
        GetProgramInfoLog(program, sizeof log, nullptr, log);
        error = std::string("the shader did not link: ") + log;
      }
    }
    // Done on success and failure alike. A shader attached to a program is only marked for
    // deletion here and lives on until the program goes.
    if (vs) DeleteShader(vs);
    if (fs) DeleteShader(fs);
    if (!error.empty()) return error;
    // Uniform calls act on the program in use, so this comes before them. It stays in use, which
    // is why Draw never selects it again.
    UseProgram(program);
    // The sampler reads texture unit 0, GL's default active unit, to which the texture is bound.
    Uniform1i(GetUniformLocation(program, "u_frame"), 0);
    dst = GetUniformLocation(program, "u_dst");
    crt = GetUniformLocation(program, "u_crt");
    shift = GetUniformLocation(program, "u_shift");
    mask = GetUniformLocation(program, "u_mask");

    GenTextures(1, &texture);
    BindTexture(GL_TEXTURE_2D, texture);
    // The default minifying filter expects mipmaps, and without them the texture would be
    // incomplete. The shader does its own blending, so it needs the exact texels.
    TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    // ES 2.0 samples a texture whose sides are not powers of two, such as 320x200, only with
    // clamped edges and no mipmaps.
    TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    PixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // A null pointer reserves the storage without filling it; Draw then replaces the contents each
    // frame. The size must agree with kSource in the fragment shader.
    TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, kScreenWidth, kScreenHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);

    // One triangle over the whole drawable; the shader blacks out the bars.
    const float corners[] = {-1, -1, 3, -1, -1, 3};
    // The long edge from (3, -1) to (-1, 3) passes through (1, 1), the far corner of the visible
    // square, so the triangle covers it all with no inner seam.
    GenBuffers(1, &buffer);
    BindBuffer(GL_ARRAY_BUFFER, buffer);
    BufferData(GL_ARRAY_BUFFER, sizeof corners, corners, GL_STATIC_DRAW);
    // With a buffer bound, the last argument is an offset into it, here 0, so the binding above
    // must come first.
    VertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
    EnableVertexAttribArray(0);
    return "";
  }
};

// Tries desktop OpenGL 2.1, then OpenGL ES 2.0, and returns the first context on which the
// functions load and the shader builds. When both fail it returns null, and `why` holds the reason
// from the last attempt only.
std::unique_ptr<CrtGl> CrtGl::Open(SDL_Window* window, bool vsync, std::string* why) {
  std::unique_ptr<CrtGl> c(new CrtGl);
  c->window_ = window;
  struct Try {
    int profile, major, minor;
  } tries[] = {{0, 2, 1}, {SDL_GL_CONTEXT_PROFILE_ES, 2, 0}};
  for (const Try& t : tries) {
    // SDL reads these attributes when it creates the context, so they are set anew before each
    // attempt. A profile mask of 0 asks for no particular profile.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, t.profile);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, t.major);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, t.minor);
    c->context_ = SDL_GL_CreateContext(window);
    if (!c->context_) {
      *why = SDL_GetError();
      continue;
    }
    // Made afresh for each attempt, because function pointers obtained under one context need not
    // be valid under another.
    c->gl_ = std::make_unique<Gl>();
    std::string error = c->gl_->Load() ? c->gl_->Build(t.profile == SDL_GL_CONTEXT_PROFILE_ES)
                                       : "the OpenGL functions the shader needs are missing";
    if (error.empty()) {
      // The swap interval belongs to the current context, so it can be set only after creation.
      SDL_GL_SetSwapInterval(vsync ? 1 : 0);
      // The desktop attempt may have left its error here before the ES one succeeded.
      why->clear();
      return c;
    }
    *why = error;
    c->gl_.reset();
    SDL_GL_DeleteContext(c->context_);
    // Cleared so that neither the destructor nor the next round touches the deleted context.
    c->context_ = nullptr;
  }
  return nullptr;
}

CrtGl::~CrtGl() {
  if (gl_ && context_) {
    // The delete calls below act on whichever context is current, so ours is selected first. The
    // objects go before the context that owns them.
    SDL_GL_MakeCurrent(window_, context_);
    gl_->DeleteTextures(1, &gl_->texture);
    gl_->DeleteBuffers(1, &gl_->buffer);
    gl_->DeleteProgram(gl_->program);
  }
  if (context_) SDL_GL_DeleteContext(context_);
}

// Counts real pixels, which can exceed the window's nominal size on a high-density display.
void CrtGl::DrawableSize(int* w, int* h) const { SDL_GL_GetDrawableSize(window_, w, h); }

// Turns the indexed screen into RGBA, uploads it and paints the whole drawable in one pass. `dst`
// is in drawable pixels with its origin at the top left. The context must be current, as Open
// leaves it, because no call here selects it.
void CrtGl::Draw(const DisplayMemory& screen, const DacRegisters& dac, int out_w, int out_h, const Rect& dst) {
  Gl& g = *gl_;
  uint8_t rgb[768];
  // Widens 6-bit DAC levels to 8 bits by repeating the top two bits at the bottom: 63 gives 252 +
  // 3 = 255 and 42 gives 168 + 2 = 170. A shift alone would stop at 252, short of full white.
  for (int i = 0; i < 768; ++i) rgb[i] = static_cast<uint8_t>((dac[i] << 2) | (dac[i] >> 4));
  for (int p = 0; p < kScreenBytes; ++p) {
    // The screen byte is a palette index, and each palette entry takes three bytes.
    const uint8_t* c = rgb + 3 * screen[p];
    uint8_t* o = g.rgba + 4 * p;
    o[0] = c[0], o[1] = c[1], o[2] = c[2], o[3] = 255;
  }
  g.BindTexture(GL_TEXTURE_2D, g.texture);
  // The screen's top row goes in first and so lies at texture coordinate 0. The shader also counts
  // its rows from the top, so nothing needs flipping.
  g.TexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kScreenWidth, kScreenHeight, GL_RGBA, GL_UNSIGNED_BYTE, g.rgba);
  g.Viewport(0, 0, out_w, out_h);
  // GL measures from the bottom, so the rectangle's lower edge is converted: in a drawable 1000
  // high, a picture at y = 0 and 960 high has its bottom at 1000 - 0 - 960 = 40.
  g.Uniform4f(g.dst, static_cast<float>(dst.x), static_cast<float>(out_h - dst.y - dst.h), static_cast<float>(dst.w),
              static_cast<float>(dst.h));
  g.Uniform1f(g.crt, crt::Applies(dst.h) ? 1.0f : 0.0f);
  // Line j's centre is (j + 0.5) p - shift, as crt::LineCentre places it.
  const double p = static_cast<double>(dst.h) / crt::kTubeLines;
  g.Uniform1f(g.shift, static_cast<float>(0.5 * p - crt::LineCentre(0, dst.h)));
  // Three stripes for each source column need a picture at least 3 x 320 = 960 pixels wide.
  g.Uniform1f(g.mask, dst.w >= 3 * kScreenWidth ? 1.0f : 0.0f);
  g.DrawArrays(GL_TRIANGLES, 0, 3);
  // With vsync on, this may wait for the display's refresh.
  SDL_GL_SwapWindow(window_);
}

}  // namespace platform::live
