#include "VideoRenderer.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>

#include "VPXDecoder.h"

namespace pndw_videoplayer {

namespace {

std::string SdlError(const char* prefix) { return std::string(prefix) + SDL_GetError(); }

// Copies a whole picture's texture to the renderer as the display's fit mode
// places it: cut to the crop rectangle, into the fit rectangle, or stretched.
int CopyPlaced(SDL_Renderer* renderer, SDL_Texture* texture, const DisplayInfo& display) {
    const SDL_Rect* source = display.fitMode == FitCrop ? &display.cropRect : nullptr;
    const SDL_Rect* destination = display.fitMode == FitFit ? &display.fitRect : nullptr;
    return SDL_RenderCopy(renderer, texture, source, destination);
}

// The window's renderer; the software renderer, without vertical sync, only
// when no other can be made.
SdlRendererPtr CreateRendererFor(SDL_Window* window) {
    SdlRendererPtr renderer(SDL_CreateRenderer(window, -1, 0));
    if (!renderer) {
        SDL_SetHint(SDL_HINT_RENDER_VSYNC, "0");
        renderer.reset(SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE));
        if (!renderer) throw std::runtime_error(SdlError("Create Renderer Error: "));
    }
    return renderer;
}

// Slots are numbered in 32 bits: a count beyond them is a number of texture
// sets no memory holds, and is refused as such instead of being cut short.
std::uint32_t CheckedSetCount(std::uint64_t textureSetCount) {
    if (textureSetCount > UINT32_MAX) throw std::bad_alloc();
    return static_cast<std::uint32_t>(textureSetCount);
}

} // namespace

void SetRenderHints() {
    SDL_SetHint("SDL_VIDEO_ALLOW_SCREENSAVER", "1");
    if (!SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "2") && !SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "1"))
        SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");
    SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
    SDL_SetHint(SDL_HINT_RENDER_VSYNC, "1");
}

bool TextureFits(const SDL_RendererInfo& info, int width, int height) {
    return (info.max_texture_width == 0 || width <= info.max_texture_width) &&
           (info.max_texture_height == 0 || height <= info.max_texture_height);
}

std::uint64_t PictureBytes(int width, int height) {
    const std::uint64_t w = static_cast<std::uint64_t>(std::max(width, 0));
    const std::uint64_t h = static_cast<std::uint64_t>(std::max(height, 0));
    return w * h + 2 * ((w + 1) / 2) * ((h + 1) / 2);
}

std::uint32_t TextureSetsWithinBudget(std::uint64_t wanted, int width, int height, std::size_t windows) {
    const std::uint64_t setBytes = PictureBytes(width, height) * std::max<std::size_t>(windows, 1);
    const std::uint64_t held = setBytes == 0 ? wanted : TextureSetBudgetBytes / setBytes;
    return CheckedSetCount(std::max<std::uint64_t>(std::min(wanted, held), 1));
}

TextureSetRenderer::TextureSetRenderer(int pictureWidth, int pictureHeight, std::uint64_t textureSetCount, std::int32_t mode)
    : width(pictureWidth), height(pictureHeight), fitMode(mode), setCount(CheckedSetCount(textureSetCount)) {}

void TextureSetRenderer::AddWindow(SdlWindowPtr window, const DisplayInfo& display) {
    SdlRendererPtr renderer = CreateRendererFor(window.get());
    windows.push_back(std::move(window));
    renderers.push_back(std::move(renderer));
    displays.push_back(display);
}

bool TextureSetRenderer::FallBackFromUnholdablePicture() {
    bool holds = IsPlayablePictureSize(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height));
    for (const auto& renderer : renderers) {
        SDL_RendererInfo info{};
        if (SDL_GetRendererInfo(renderer.get(), &info) == 0 && !TextureFits(info, width, height)) holds = false;
    }
    if (holds) return false;
    // As for a video file that cannot be read: the video player refuses
    // this renderer, and black frames play.
    const IvfHeader fallback = FallbackIvfHeader();
    width = static_cast<int>(fallback.width);
    height = static_cast<int>(fallback.height);
    return true;
}

bool TextureSetRenderer::HoldsPicture(std::uint32_t pictureWidth, std::uint32_t pictureHeight) const {
    return pictureWidth == static_cast<std::uint32_t>(width) && pictureHeight == static_cast<std::uint32_t>(height);
}

std::uint32_t TextureSetRenderer::SetsMade() const {
    const auto made = std::count_if(textureSets.begin(), textureSets.end(), [](const auto& set) { return !set.empty(); });
    return static_cast<std::uint32_t>(made);
}

void TextureSetRenderer::PrepareTextureSets() {
    // The set that keeps the picture last drawn counts within the budget.
    const std::uint64_t kept = keepShownPicture ? 1 : 0;
    setCount = std::max<std::uint32_t>(TextureSetsWithinBudget(setCount + kept, width, height, renderers.size()) - kept, 1);
    textureSets.assign(setCount, {});
    freeFlags.assign(setCount, true);
    DrawBlackFrame();
}

void TextureSetRenderer::MakeTextureSet(std::vector<SdlTexturePtr>& set) {
    std::vector<SdlTexturePtr> made;
    for (const auto& renderer : renderers) {
        SDL_Texture* texture = SDL_CreateTexture(renderer.get(), SDL_PIXELFORMAT_IYUV, SDL_TEXTUREACCESS_STREAMING, width, height);
        if (texture == nullptr) throw std::runtime_error(SdlError("Create Texture Error: "));
        made.push_back(MakeSdlTexture(texture));
    }
    set = std::move(made);
}

void TextureSetRenderer::DrawFrame(std::uint32_t slot) {
    if (slot >= textureSets.size() || textureSets[slot].empty()) return;
    for (std::size_t i = 0; i < renderers.size(); ++i) {
        if (CopyPlaced(renderers[i].get(), textureSets[slot][i].get(), displays[i]) != 0)
            throw std::runtime_error(SdlError("error rendering texture to renderer: "));
        SDL_RenderPresent(renderers[i].get());
    }
    if (keepShownPicture) {
        // The slot goes back with the textures shown before (none the first
        // time: it makes its own at its next upload); the ones just drawn
        // stay for DrawShownPicture.
        std::swap(textureSets[slot], shownTextures);
        pictureShown = true;
    }
    freeFlags[slot] = true;
}

void TextureSetRenderer::DrawShownPicture() {
    for (std::size_t i = 0; i < renderers.size(); ++i) {
        SDL_Renderer* renderer = renderers[i].get();
        if (SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255) != 0 || SDL_RenderClear(renderer) != 0) continue;
        if (pictureShown && i < shownTextures.size()) {
            if (CopyPlaced(renderer, shownTextures[i].get(), displays[i]) != 0) continue;
        }
        SDL_RenderPresent(renderer);
    }
}

void TextureSetRenderer::DrawBlackFrame() {
    for (const auto& renderer : renderers) {
        if (SDL_SetRenderDrawColor(renderer.get(), 0, 0, 0, 255) != 0)
            throw std::runtime_error(SdlError("error drawing black frame to renderer: "));
        if (SDL_RenderClear(renderer.get()) != 0) throw std::runtime_error("the renderer did not render clear in draw black frame");
        SDL_RenderPresent(renderer.get());
    }
    pictureShown = false;
}

std::pair<bool, std::uint32_t> TextureSetRenderer::UploadFrame(const Image& image) {
    if (nextSlot >= freeFlags.size() || !freeFlags[nextSlot]) return {false, 0};
    // Each texture takes a whole picture of its own size: a smaller one
    // would leave the rest of it unwritten (green), a larger one be cut.
    if (image.width != width || image.height != height) throw std::runtime_error("picture size differs from the textures'");
    // Only now, with a picture decoded at that size, is memory taken for it.
    if (textureSets[nextSlot].empty()) MakeTextureSet(textureSets[nextSlot]);
    for (const auto& texture : textureSets[nextSlot]) {
        if (SDL_UpdateYUVTexture(texture.get(), nullptr, image.planes[0], image.strides[0], image.planes[1], image.strides[1],
                                 image.planes[2], image.strides[2]) != 0)
            throw std::runtime_error(SdlError("Update YUV Texture error: "));
    }
    const std::uint32_t slot = nextSlot;
    freeFlags[slot] = false;
    nextSlot = slot + 1 == freeFlags.size() ? 0 : slot + 1;
    return {true, slot};
}

void TextureSetRenderer::ReleaseSlot(std::uint32_t slot) {
    if (slot < freeFlags.size()) freeFlags[slot] = true;
}

void TextureSetRenderer::ReleaseAllSlots() { std::fill(freeFlags.begin(), freeFlags.end(), true); }

void TextureSetRenderer::ShowWindows() {
    for (const auto& window : windows) SDL_ShowWindow(window.get());
}

VideoRenderer::VideoRenderer(int pictureWidth, int pictureHeight, std::uint64_t textureSetCount, std::int32_t mode)
    : TextureSetRenderer(pictureWidth, pictureHeight, textureSetCount, mode) {
    SDL_ShowCursor(0);
    SetRenderHints();
    const int displayCount = SDL_GetNumVideoDisplays();
    for (int i = 0; i < displayCount; ++i) {
        const DisplayInfo display(i, width, height, fitMode);
        SdlWindowPtr window(SDL_CreateWindow("", SDL_WINDOWPOS_CENTERED_DISPLAY(i), SDL_WINDOWPOS_CENTERED_DISPLAY(i), 640, 480,
                                             SDL_WINDOW_FULLSCREEN_DESKTOP));
        if (!window) throw std::runtime_error(SdlError("Create Window Renderer Error: "));
        AddWindow(std::move(window), display);
    }
    if (FallBackFromUnholdablePicture()) {
        for (int i = 0; i < displayCount; ++i) SetDisplay(static_cast<std::size_t>(i), DisplayInfo(i, width, height, fitMode));
    }
    PrepareTextureSets();
}

PreviewVideoRenderer::PreviewVideoRenderer(std::uint64_t hostWindow, int pictureWidth, int pictureHeight,
                                           std::uint64_t textureSetCount, std::int32_t mode)
    : TextureSetRenderer(pictureWidth, pictureHeight, textureSetCount, mode) {
    SDL_ShowCursor(0);
    SetRenderHints();
    SdlWindowPtr window(SDL_CreateWindowFrom(reinterpret_cast<const void*>(static_cast<std::uintptr_t>(hostWindow))));
    if (!window) throw std::runtime_error(SdlError("Create Window Renderer Error: "));
    // A window without a frame that SDL counts as not resizable keeps, in
    // SDL's hands, the client area of the size SDL last knew, whatever size
    // the window is given: the box's picture window (sized with the box)
    // would keep drawing for its first size, cut or in a corner.
    if ((SDL_GetWindowFlags(window.get()) & SDL_WINDOW_BORDERLESS) != 0) SDL_SetWindowResizable(window.get(), SDL_TRUE);
    AddWindow(std::move(window), DisplayInfo());
    FallBackFromUnholdablePicture();
    DisplayInfo display;
    display.fitMode = fitMode;
    int outputWidth = 0;
    int outputHeight = 0;
    if (SDL_GetRendererOutputSize(Renderer(0), &outputWidth, &outputHeight) != 0) {
        display.fitMode = FitStretch;
    } else {
        display.bounds = SDL_Rect{0, 0, outputWidth, outputHeight};
    }
    display.ComputeFitRects(width, height);
    SetDisplay(0, display);
    KeepShownPicture();
    PrepareTextureSets();
}

void PreviewVideoRenderer::FollowWindowSize() {
    // SDL has taken the window's new size from its messages by now: the
    // renderer's output, its viewport and so Stretch follow by themselves;
    // the Fit and Crop rectangles are the picture's placement for one size.
    int outputWidth = 0;
    int outputHeight = 0;
    if (SDL_GetRendererOutputSize(Renderer(0), &outputWidth, &outputHeight) != 0 || outputWidth <= 0 || outputHeight <= 0) return;
    const DisplayInfo& placed = Display(0);
    if (outputWidth == placed.bounds.w && outputHeight == placed.bounds.h) return;
    DisplayInfo display = placed;
    display.bounds = SDL_Rect{0, 0, outputWidth, outputHeight};
    display.ComputeFitRects(width, height);
    SetDisplay(0, display);
    DrawShownPicture();
}

} // namespace pndw_videoplayer
