#include "SorvikCore/MediaModule.hpp"

namespace sorvik::media {

namespace {

constexpr modules::Kind kind{moduleFile, tableSymbol, sizeof(Functions), cannotLoadMessage, mismatchMessage};

modules::ProcessModule& processModule() {
    static modules::ProcessModule* const module = new modules::ProcessModule(kind);
    return *module;
}

}  // namespace

LoadedModule::LoadedModule(const std::string& file) : module_(kind, file) {}

const Functions& functions() { return *static_cast<const Functions*>(processModule().table()); }

const Functions* loadedFunctions() noexcept { return static_cast<const Functions*>(processModule().lastTable()); }

std::optional<std::string> loadFailure() { return processModule().loadFailure(); }

void useModuleFile(const std::string& file) { processModule().useFile(file); }

PictureScaler::~PictureScaler() {
    // A state exists only once a module was loaded.
    if (state_) loadedFunctions()->freeScaler(state_);
}

bool PictureScaler::toBGRA(const Picture& picture, int width, int height, std::uint8_t* out, int outStride) {
    return functions().scaleToBGRA(state_, picture, width, height, out, outStride);
}

}  // namespace sorvik::media
