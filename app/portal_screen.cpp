#include "app/portal_screen.h"

PortalScreen::PortalScreen(const QDBusConnection& bus, std::string tokenFile)
    : portal_(bus, std::move(tokenFile)) {}

PortalScreen::~PortalScreen() {
    stop();
}

void PortalScreen::grab(TextArtRenderer* renderer, AppContext* context) {
    if (ended_) return;
    if (pipewire_.running()) {
        // Read first: the grab then sees the end too and says it.
        const bool over = pipewire_.ended();
        pipewire_.grab(renderer, context);
        if (over) {
            // The stream is gone for good: free the session too, and wait
            // for the user to clear the screen box.
            pipewire_.stop();
            portal_.close();
            ended_ = true;
        }
        return;
    }
    switch (portal_.state()) {
        case ScreenPortal::State::Idle:
            portal_.open();
            return;
        case ScreenPortal::State::Opening:
            return;
        case ScreenPortal::State::Ended:
            ended_ = true;
            return;
        case ScreenPortal::State::Ready: {
            int fd = -1;
            uint32_t node = 0;
            if (!portal_.takeRemote(&fd, &node)) return;
            if (!pipewire_.start(fd, node)) {
                portal_.close();
                ended_ = true;
                return;
            }
            pipewire_.grab(renderer, context);
            return;
        }
    }
}

void PortalScreen::stop() {
    pipewire_.stop();
    portal_.close();
    ended_ = false;
}
