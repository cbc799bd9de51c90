// The screen under a Wayland session: the screen-cast portal asks the user
// once which monitor to share, then PipeWire delivers its frames. The first
// grab starts the portal's conversation; grabs give nothing until the
// stream is there, and nothing after a refusal, a closed session or a
// vanished stream (each said once on standard error) until stop, which
// ends the stream and the session. The next grab after a stop asks again
// (with the kept permission, usually without a dialog).
#pragma once

#include <QDBusConnection>
#include <string>

#include "app/screen_portal.h"
#include "capture/pipewire_screen.h"

class PortalScreen : public ScreenSource {
  public:
    PortalScreen(const QDBusConnection& bus, std::string tokenFile);
    ~PortalScreen() override;

    void grab(TextArtRenderer* renderer, AppContext* context) override;
    void stop() override;

    bool streaming() const { return pipewire_.running(); }
    ScreenPortal::State portalState() const { return portal_.state(); }

  private:
    ScreenPortal portal_;
    PipeWireScreen pipewire_;
    bool ended_ = false;
};
