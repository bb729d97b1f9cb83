#pragma once

// The renderers that draw the video: one full-screen window with its own
// SDL renderer per display (VideoRenderer), or one window made over the
// preview host window (PreviewVideoRenderer). Each holds a bounded number of
// texture sets (one streaming IYUV texture per window in each set, all of the
// picture's size) that the decode thread uploads into and the main thread
// draws, fitted to each window by the fit mode. A set is made when the first
// picture is uploaded into it: a file only claims its picture size until a
// frame has decoded at it.

#include <cstdint>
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

// What the texture sets of all windows may take together, counted as the
// decoded pictures they hold (I420 bytes): every set of a 4096 x 2160
// picture at the top of the frame buffer setting's range (16), two of an
// 8192 x 8192 one.
constexpr std::uint64_t TextureSetBudgetBytes = 256ull << 20;

// Bytes of one I420 picture of width x height (chroma planes rounded up).
std::uint64_t PictureBytes(int width, int height);

// The texture sets a renderer uses for `wanted` (at least one) sets of a
// width x height picture on `windows` windows: as many as the budget holds,
// and never none, so that a picture can be shown at all.
std::uint32_t TextureSetsWithinBudget(std::uint64_t wanted, int width, int height, std::size_t windows);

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
    // The texture sets in use: the setting's count, or fewer for a picture
    // the budget holds fewer of.
    std::uint32_t SetCount() const { return setCount; }
    // The texture sets made so far (one per slot that a picture was uploaded into).
    std::uint32_t SetsMade() const;
    const DisplayInfo& Display(std::size_t index) const { return displays[index]; }
    SDL_Renderer* Renderer(std::size_t index) const { return renderers[index].get(); }

protected:
    TextureSetRenderer(int pictureWidth, int pictureHeight, std::uint64_t textureSetCount, std::int32_t fitMode);
    void AddWindow(SdlWindowPtr window, const DisplayInfo& display);
    // Once the windows' renderers exist and before any texture: a picture
    // the engine does not play, or that some renderer cannot hold as one
    // texture, gives way to the fallback picture size. Gives whether it did.
    bool FallBackFromUnholdablePicture();
    // Once the windows and the picture size are settled: bounds the number
    // of texture sets (none is made yet) and draws black.
    void PrepareTextureSets();
    void SetDisplay(std::size_t index, const DisplayInfo& display) { displays[index] = display; }
    // Before PrepareTextureSets: one texture more per window keeps the picture
    // last drawn (DrawFrame trades it for the drawn slot's), so that it can be
    // drawn again when a window changes size (DrawShownPicture).
    void KeepShownPicture() { keepShownPicture = true; }
    // Clears every window to black and draws the picture last drawn, if the
    // last drawing was a picture, as DrawFrame placed it. A failure leaves
    // the windows to the next frame.
    void DrawShownPicture();

    int width;
    int height;
    std::int32_t fitMode;
    std::uint32_t setCount;

private:
    std::vector<DisplayInfo> displays;
    std::vector<SdlWindowPtr> windows;
    std::vector<SdlRendererPtr> renderers;
    // Textures for a slot's first picture.
    void MakeTextureSet(std::vector<SdlTexturePtr>& set);

    std::vector<std::vector<SdlTexturePtr>> textureSets; // [slot][window]; a slot's set is empty until its first upload
    std::vector<bool> freeFlags;                         // one per slot
    std::uint32_t nextSlot = 0;
    bool keepShownPicture = false;
    std::vector<SdlTexturePtr> shownTextures; // [window], with KeepShownPicture
    bool pictureShown = false;                // the last drawing was a picture, not black
};

class VideoRenderer final : public TextureSetRenderer {
public:
    VideoRenderer(int pictureWidth, int pictureHeight, std::uint64_t textureSetCount, std::int32_t fitMode);
};

// The preview's window can change size (under Wine it is the engine's own
// window kept over the preview box, sized with it): at each FollowWindowSize
// a new size places the picture again and draws it again.
class PreviewVideoRenderer final : public TextureSetRenderer {
public:
    PreviewVideoRenderer(std::uint64_t hostWindow, int pictureWidth, int pictureHeight, std::uint64_t textureSetCount,
                         std::int32_t fitMode);
    void FollowWindowSize() override;
};

} // namespace pndw_videoplayer
