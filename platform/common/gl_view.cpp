// The GL view's shader, quad and textures. The desktop reaches OpenGL 2.0
// through GLEW, the page WebGL 1 through Emscripten's GLES 2 headers; only
// the pixel layout of an upload differs (see rgba_upload_type).
#include "platform/common/gl_view.h"

#include <cstdint>
#include <utility>
#include <vector>

#ifdef __EMSCRIPTEN__
#include <GLES2/gl2.h>
#else
#include <GL/glew.h>
#endif

#include "platform/runtime/screen.h"

namespace platform {
namespace {

#ifdef __EMSCRIPTEN__
// WebGL has no packed word layouts, and WebAssembly is little-endian: the
// words' bytes in memory read red, green, blue, alpha.
constexpr GLenum rgba_upload_type = GL_UNSIGNED_BYTE;
constexpr GLint texture_format = GL_RGBA;
#else
// The converted picture is 32-bit words holding red in their lowest byte
// (see default_palette_rgba); read as words, that is right on machines of
// either byte order.
constexpr GLenum rgba_upload_type = GL_UNSIGNED_INT_8_8_8_8_REV;
constexpr GLint texture_format = GL_RGBA8;
#endif

// The quad's corners, the same for its place and its texture: (0, 0) is the
// picture's top-left, (1, 1) its bottom-right.
constexpr GLfloat quad_corners[] = {0, 0, 1, 0, 0, 1, 1, 1};
constexpr GLint quad_corner_count = 4;
constexpr GLint corner_components = 2;
constexpr GLint rgba_row_alignment = 4;

// GLSL 1.00 (WebGL) and 1.10 (OpenGL 2.0) both read these; only the former
// needs a precision, which the latter's preprocessor skips.
constexpr const char* vertex_shader_source = R"(
attribute vec2 corner;
varying vec2 picture_at;
void main() {
    picture_at = corner;
    gl_Position = vec4(corner.x * 2.0 - 1.0, 1.0 - corner.y * 2.0, 0.0, 1.0);
}
)";

constexpr const char* fragment_shader_source = R"(
#ifdef GL_ES
precision mediump float;
#endif
uniform sampler2D picture;
varying vec2 picture_at;
void main() {
    gl_FragColor = texture2D(picture, picture_at);
}
)";

GLuint compile_shader(GLenum kind, const char* source) {
    const GLuint shader = glCreateShader(kind);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint compiled = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
    if (compiled != GL_TRUE) {
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

// The one shader is built: the driver may let go of its compiler. Mesa keeps
// the GLSL compiler's built-in functions, several megabytes of heap, until
// told so.
void release_shader_compiler() {
#ifdef __EMSCRIPTEN__
    glReleaseShaderCompiler();
#else
    if (glReleaseShaderCompiler != nullptr) glReleaseShaderCompiler();
#endif
}

}  // namespace

struct GlView::Parts {
    struct SizedTexture {
        GLuint name = 0;
        int width = 0;
        int height = 0;
    };

    GLuint program = 0;
    GLuint quad = 0;
    std::vector<SizedTexture> textures;
    GLuint texture = 0;  // the one holding the picture in view

    bool build(std::string& error) {
        const GLuint vertex = compile_shader(GL_VERTEX_SHADER, vertex_shader_source);
        const GLuint fragment = compile_shader(GL_FRAGMENT_SHADER, fragment_shader_source);
        program = glCreateProgram();
        if (vertex != 0) glAttachShader(program, vertex);
        if (fragment != 0) glAttachShader(program, fragment);
        glLinkProgram(program);
        GLint linked = GL_FALSE;
        glGetProgramiv(program, GL_LINK_STATUS, &linked);
        if (vertex != 0) glDeleteShader(vertex);
        if (fragment != 0) glDeleteShader(fragment);
        if (vertex == 0 || fragment == 0 || linked != GL_TRUE) {
            error = "the graphics library cannot build the picture's shader";
            glDeleteProgram(program);
            program = 0;
            return false;
        }
        glUseProgram(program);
        glUniform1i(glGetUniformLocation(program, "picture"), 0);
        release_shader_compiler();

        glGenBuffers(1, &quad);
        glBindBuffer(GL_ARRAY_BUFFER, quad);
        glBufferData(GL_ARRAY_BUFFER, sizeof quad_corners, quad_corners, GL_STATIC_DRAW);
        const GLint corner = glGetAttribLocation(program, "corner");
        glEnableVertexAttribArray(static_cast<GLuint>(corner));
        glVertexAttribPointer(static_cast<GLuint>(corner), corner_components, GL_FLOAT, GL_FALSE, 0, nullptr);
        glActiveTexture(GL_TEXTURE0);

        // Both modes' textures now, filled black.
        textures.clear();
        const std::vector<std::uint32_t> black(static_cast<std::size_t>(start_mode_width) * start_mode_height, 0);
        glPixelStorei(GL_UNPACK_ALIGNMENT, rgba_row_alignment);
        for (const auto& [width, height] : {std::pair{start_mode_width, start_mode_height},
                                            std::pair{screen_width, screen_height}}) {
            texture = texture_for(width, height);
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_RGBA, rgba_upload_type, black.data());
        }
        return true;
    }

    // The texture for pictures of this size, made the first time it is asked
    // for; returns it bound.
    GLuint texture_for(int width, int height) {
        for (const SizedTexture& known : textures) {
            if (known.width == width && known.height == height) {
                glBindTexture(GL_TEXTURE_2D, known.name);
                return known.name;
            }
        }
        SizedTexture made{0, width, height};
        glGenTextures(1, &made.name);
        glBindTexture(GL_TEXTURE_2D, made.name);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glTexImage2D(GL_TEXTURE_2D, 0, texture_format, width, height, 0, GL_RGBA, rgba_upload_type, nullptr);
        textures.push_back(made);
        return made.name;
    }
};

GlView::GlView(std::unique_ptr<Parts> parts) : parts_(std::move(parts)) {}

GlView::~GlView() = default;  // the names go with the context

std::unique_ptr<GlView> GlView::make(std::string& error) {
    auto parts = std::make_unique<Parts>();
    if (!parts->build(error)) return nullptr;
    return std::unique_ptr<GlView>(new GlView(std::move(parts)));
}

bool GlView::rebuild() {
    std::string error;
    *parts_ = Parts{};
    return parts_->build(error);
}

void GlView::upload(const PictureInView& picture, bool whole) {
    if (picture.width() <= 0 || picture.height() <= 0) return;
    Parts& p = *parts_;
    const GLuint texture = p.texture_for(picture.width(), picture.height());
    // A texture that was not the one in view holds an older picture of its
    // size: it takes the whole picture.
    const bool all_rows = whole || texture != p.texture;
    p.texture = texture;
    const int first = all_rows ? 0 : picture.changed_first_row();
    const int rows = all_rows ? picture.height() : picture.changed_rows();
    if (rows <= 0) return;
    glPixelStorei(GL_UNPACK_ALIGNMENT, rgba_row_alignment);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, first, picture.width(), rows, GL_RGBA, rgba_upload_type,
                    picture.rgba() + static_cast<std::size_t>(first) * static_cast<std::size_t>(picture.width()));
}

bool GlView::take(FrontEnd& front) {
    if (!front.take_picture()) return false;
    upload(front.in_view());
    return true;
}

void GlView::draw(FrontEnd& front, int view_width, int view_height, WindowFit fit) {
    draw(view_width, view_height, front.place(view_width, view_height, fit), smoothed(front.presentation()));
}

void GlView::draw(int view_width, int view_height, const Placement& placement, bool smooth) {
    Parts& p = *parts_;
    glViewport(0, 0, view_width, view_height);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    if (placement.width <= 0 || placement.height <= 0 || p.program == 0) return;
    // GL counts viewport rows from the bottom.
    glViewport(placement.x, view_height - placement.y - placement.height, placement.width, placement.height);
    const GLint filter = smooth ? GL_LINEAR : GL_NEAREST;
    glBindTexture(GL_TEXTURE_2D, p.texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, quad_corner_count);
}

}  // namespace platform
