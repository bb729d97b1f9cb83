/*
 * The unique_ptr aliases carry their deleter in the type; SdlTexturePtr is shared, so its deleter
 * must be given when it is made, which MakeSdlTexture does.
 */
#pragma once

// Owners of SDL handles: each destroys its handle with SDL's own function.

#include <SDL.h>

#include <memory>

namespace pndw_videoplayer {

template <typename T, void (*Destroy)(T*)>
struct SdlDeleter {
    void operator()(T* handle) const noexcept {
        // A shared_ptr calls its deleter even for a null handle, so this check keeps Destroy from
        // being given one.
        if (handle != nullptr) Destroy(handle);
    }
};

using SdlWindowPtr = std::unique_ptr<SDL_Window, SdlDeleter<SDL_Window, SDL_DestroyWindow>>;
using SdlRendererPtr = std::unique_ptr<SDL_Renderer, SdlDeleter<SDL_Renderer, SDL_DestroyRenderer>>;
using SdlTexturePtr = std::shared_ptr<SDL_Texture>;
using SdlMutexPtr = std::unique_ptr<SDL_mutex, SdlDeleter<SDL_mutex, SDL_DestroyMutex>>;
using SdlCondPtr = std::unique_ptr<SDL_cond, SdlDeleter<SDL_cond, SDL_DestroyCond>>;

inline SdlTexturePtr MakeSdlTexture(SDL_Texture* texture) {
    return SdlTexturePtr(texture, SdlDeleter<SDL_Texture, SDL_DestroyTexture>());
}

} // namespace pndw_videoplayer
