// The sign-in screen of the program over the login form's model: times from the process clock, the clipboard from the
// platform, drawing into the renderer's CPU frame through the form's sink.
#include "app/sign_in_service.h"

#include "assets/embedded_assets.h"
#include "base/clock.h"
#include "base/log.h"
#include "drawing/frame_renderer.h"
#include "identity/email_sign_in.h"
#include "login_form/login_form.h"
#include "login_form/login_form_drawing.h"
#include "platform/clipboard.h"
#include "render/frame_resources.h"

#include <utility>

namespace quellix::app {

namespace {

// This adapts the login form model to SignInScreen. Each call is stamped with base::monotonic_ms()
// at the moment it is made, so the model keeps no clock of its own.
class ServiceSignInScreen final : public SignInScreen {
public:
    // The clipboard is given as a function, so it is read only when the model asks for it. The
    // model's start time is taken at construction.
    ServiceSignInScreen(
        std::unique_ptr<identity::SignInFlow> flow, update::UpdateCheck check, std::string const& version_line)
        : m_form(
            std::move(flow), std::move(check), [] { return platform::clipboard_get(); }, base::monotonic_ms())
        , m_labels { assets::title_picture_jpeg(), version_line }
    {
    }

    void set_modifiers(WindowModifiers modifiers) override
    {
        // Holding either Control or Super counts as holding the command key.
        m_form.set_command_held((modifiers & (WINDOW_MOD_CONTROL | WINDOW_MOD_SUPER)) != 0);
    }
    void key(input::KeyCode key, bool pressed) override { m_form.key(key, pressed, base::monotonic_ms()); }
    void text(std::string_view text) override { m_form.text(text, base::monotonic_ms()); }
    bool back() override { return m_form.back(base::monotonic_ms()); }
    std::optional<std::pair<std::string, std::string>> poll() override { return m_form.poll(base::monotonic_ms()); }
    void logout() override { m_form.logout(base::monotonic_ms()); }
    void connect_failed(std::string_view error) override { m_form.connect_failed(error, base::monotonic_ms()); }
    void connection_lost(std::string_view reason) override { m_form.connection_lost(reason, base::monotonic_ms()); }
    void draw(FrameRenderer& renderer) override
    {
        auto* frame = renderer.frame();
        auto* resources = renderer.resources();
        // Without a CPU frame or frame resources, nothing is drawn and the first-shown log is put
        // off.
        if (!frame || !resources)
            return;
        login_form::RenderFrameLoginSink sink(*frame, *resources);
        login_form::draw_login_form(m_form, sink, m_labels, base::monotonic_ms());
        // std::exchange sets the flag and returns its old value, so the log line is written once,
        // after the first frame that is actually drawn.
        if (!std::exchange(m_shown, true))
            base::QUELLIX_LOG.info("the sign-in screen is up");
    }

private:
    login_form::LoginForm m_form;
    login_form::LoginFormLabels m_labels;
    bool m_shown { false };
};

}

std::unique_ptr<SignInScreen> make_sign_in_screen(LaunchConfig const& launch, std::string const& built_in_auth_url,
    update::UpdateCheck check, std::string const& version, std::string const& commit)
{
    // The flow chooses the service address from launch.auth_url and the built-in address. The
    // version and commit are joined into the form's version line.
    auto flow = identity::new_email_sign_in(launch.auth_url, built_in_auth_url);
    return std::make_unique<ServiceSignInScreen>(
        std::move(flow), std::move(check), login_form::version_line(version, commit));
}

}
