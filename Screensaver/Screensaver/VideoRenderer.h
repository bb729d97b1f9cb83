#pragma once

// The renderers that draw the video: one full-screen window with its own
// SDL renderer per display (VideoRenderer), or one window made over the
// preview host window (PreviewVideoRenderer). Each holds a fixed number of
// texture sets (one streaming IYUV texture per window in each set, all of the
// picture's size) that the decode thread uploads into and the main thread
// draws, fitted to each window by the fit mode.

#include <cstdint>
#include <functional>
#include <vector>

#include "DisplayInfo.h"
#include "IVideoRenderer.h"
#include "SdlHandles.h"

namespace pndw_videoplayer {

// Hints both renderers set before any window exists.
void SetRenderHints();

// Whether a renderer described by `info` takes a texture of width x height
// (a largest texture size of 0 means no limit).
bool TextureFits(const SDL_RendererInfo& info, int width, int height);

// The part both renderers share: windows, their renderers, the texture sets
// and the free flag of each set. Touched only under the video player's lock.
class TextureSetRenderer : public IVideoRenderer {
public:
    void DrawFrame(std::uint32_t slot) override;
    void DrawBlackFrame() override;
    std::pair<bool, std::uint32_t> UploadFrame(const Image& image) override;
    void ReleaseSlot(std::uint32_t slot) override;
    void ReleaseAllSlots() override;
    void ShowWindows() override;
    bool HoldsPicture(std::uint32_t pictureWidth, std::uint32_t pictureHeight) const override;

    std::size_t WindowCount() const { return windows.size(); }
    const DisplayInfo& Display(std::size_t index) const { return displays[index]; }
    SDL_Renderer* Renderer(std::size_t index) const { return renderers[index].get(); }

protected:
    TextureSetRenderer(int pictureWidth, int pictureHeight, std::uint64_t textureSetCount, std::int32_t fitMode);
    void AddWindow(SdlWindowPtr window, const DisplayInfo& display);
    // Once the windows' renderers exist and before any texture: a picture
    // the engine does not play, or that some renderer cannot hold as one
    // texture, gives way to the fallback picture size. Gives whether it did.
    bool FallBackFromUnholdablePicture();
    // Asks `stopAsked` (when given) before each texture, and throws
    // StopDuringStartup when it answers true: the sets of a large picture
    // take long to make, and a stop is not kept waiting for all of them.
    void CreateTextures(const std::function<bool()>& stopAsked);
    void SetDisplay(std::size_t index, const DisplayInfo& display) { displays[index] = display; }

    int width;
    int height;
    std::int32_t fitMode;
    std::uint32_t setCount;

private:
    std::vector<DisplayInfo> displays;
    std::vector<SdlWindowPtr> windows;
    std::vector<SdlRendererPtr> renderers;
    std::vector<std::vector<SdlTexturePtr>> textureSets; // [slot][window]
    std::vector<bool> freeFlags;                         // one per slot
    std::uint32_t nextSlot = 0;
};

class VideoRenderer final : public TextureSetRenderer {
public:
    // `stopAsked`, when given, is asked between textures (CreateTextures).
    VideoRenderer(int pictureWidth, int pictureHeight, std::uint64_t textureSetCount, std::int32_t fitMode,
                  const std::function<bool()>& stopAsked = {});
};

class PreviewVideoRenderer final : public TextureSetRenderer {
public:
    PreviewVideoRenderer(std::uint64_t hostWindow, int pictureWidth, int pictureHeight, std::uint64_t textureSetCount,
                         std::int32_t fitMode, const std::function<bool()>& stopAsked = {});
};

} // namespace pndw_videoplayer
