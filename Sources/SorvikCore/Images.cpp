#include "SorvikCore/Images.hpp"

#include <cstdlib>
#include <memory>
#include <utility>

#include "SorvikCore/DecodeJournal.hpp"
#include "SorvikCore/FileSystem.hpp"
#include "SorvikCore/ImageModule.hpp"
#include "SorvikCore/LoadableModule.hpp"
#include "SorvikCore/Models.hpp"

namespace sorvik::images {

namespace fs = std::filesystem;

namespace {

/// libvips, when it starts with VIPSHOME unset, guesses its prefix and writes it into the
/// environment: a setenv on whichever thread first decodes, while other threads read the
/// environment (a crash in their getenv). Set while the process has one thread, it is only read.
[[maybe_unused]] const bool vipsHomeSet = ::setenv("VIPSHOME", SORVIK_VIPS_PREFIX, 0) == 0;

bool startModule(const void* table) { return static_cast<const Functions*>(table)->start(); }

constexpr modules::Kind kind{moduleFile,        tableSymbol,     sizeof(Functions),
                             cannotLoadMessage, mismatchMessage, startModule};

/// Opened on first use and never closed: images made by it may live until the process ends.
modules::ProcessModule& processModule() {
    static modules::ProcessModule* const module = new modules::ProcessModule(kind);
    return *module;
}

/// The table of the started module; throws ModuleUnavailable when it cannot be loaded or started.
const Functions& module() { return *static_cast<const Functions*>(processModule().table()); }

/// The table that made an image: an image exists only once a module was loaded.
const Functions& loadedModule() { return *static_cast<const Functions*>(processModule().lastTable()); }

}  // namespace

void ensureStarted() { module(); }

std::optional<std::string> loadFailure() { return processModule().loadFailure(); }

void useModuleFile(const std::string& file) { processModule().useFile(file); }

Image::Image(const Image& other) : image_(other.image_) {
    if (image_) loadedModule().ref(image_);
}

Image& Image::operator=(const Image& other) {
    if (this != &other) {
        if (other.image_) loadedModule().ref(other.image_);
        if (image_) loadedModule().unref(image_);
        image_ = other.image_;
    }
    return *this;
}

Image& Image::operator=(Image&& other) noexcept {
    if (this != &other) {
        if (image_) loadedModule().unref(image_);
        image_ = other.image_;
        other.image_ = nullptr;
    }
    return *this;
}

Image::~Image() {
    if (image_) loadedModule().unref(image_);
}

namespace {

int dimension(VipsImage* image, int which) {
    if (!image) return 0;
    int sizes[3] = {0, 0, 0};
    loadedModule().dimensions(image, sizes[0], sizes[1], sizes[2]);
    return sizes[which];
}

}  // namespace

int Image::width() const { return dimension(image_, 0); }
int Image::height() const { return dimension(image_, 1); }
int Image::bands() const { return dimension(image_, 2); }

std::optional<Properties> properties(const fs::path& path) {
    try {
        const files::FileDescriptor fd = files::openRegularFile(path);
        const decodejournal::Note note(fd.get());
        if (note.refused()) return std::nullopt;
        return module().properties(fd.get());
    } catch (const std::system_error&) {
        return std::nullopt;
    } catch (const modules::ModuleUnavailable&) {
        return std::nullopt;
    }
}

std::optional<Properties> decodeTest(int fd, int maxPixel, std::stop_token stop) {
    try {
        const decodejournal::Note note(fd);
        if (note.refused()) return std::nullopt;
        return module().decodeTest(fd, maxPixel, std::move(stop));
    } catch (const ImageError&) {
        return std::nullopt;
    }
}

std::optional<Properties> decodeTest(const fs::path& path, int maxPixel, std::stop_token stop) {
    files::FileDescriptor fd;
    try {
        fd = files::openRegularFile(path);
    } catch (const std::system_error&) {
        return std::nullopt;
    }
    return decodeTest(fd.get(), maxPixel, std::move(stop));
}

Image orientedThumbnail(int fd, int maxPixel, std::stop_token stop, std::uint64_t maxDecodedPixels) {
    const decodejournal::Note note(fd);
    if (note.refused()) throw ImageError(decodejournal::refusedMessage);
    return Image(module().orientedThumbnail(fd, maxPixel, std::move(stop), maxDecodedPixels));
}

Image orientedThumbnail(const fs::path& path, int maxPixel, std::stop_token stop, std::uint64_t maxDecodedPixels) {
    files::FileDescriptor fd;
    try {
        fd = files::openRegularFile(path);
    } catch (const std::system_error& error) {
        throw ImageError(error.what());
    }
    return orientedThumbnail(fd.get(), maxPixel, std::move(stop), maxDecodedPixels);
}

Image crop(const Image& image, int left, int top, int width, int height) {
    if (!image || width < 1 || height < 1 || left < 0 || top < 0 || left > image.width() - width ||
        top > image.height() - height)
        throw ImageError("crop window outside the image");
    return Image(module().crop(image.get(), left, top, width, height));
}

std::string encodeJPEG(const Image& image, int quality) {
    if (!image) throw ImageError("no image");
    return module().encodeJPEG(image.get(), quality);
}

Pixels pixels(const Image& image) {
    if (!image) throw ImageError("no image");
    return module().pixels(image.get());
}

}  // namespace sorvik::images
