// The login form's model: the field's filters and caps, typing, paste and the keys, the code's auto-submit, the
// update gate, log-out and failed connections, over the real e-mail sign-in flow with a scripted service.
#include "login_form_rig.h"

#include <gtest/gtest.h>

namespace quellix::login_form {
namespace {

using identity::SignInResult;
using identity::SignInStep;
using input::KeyCode;
using nlohmann::json;
using persistence::SavedSession;
using test::LoginFormRig;

// Opens the form at the signed-in step with token "tok".
SavedSession const SIGNED_IN { "pilot@example.org", "Ace", "tok" };

TEST(LoginForm, FieldsKeepOnlyTheirCharactersUpToTheirCap)
{
    // Two leading spaces, 150 'a', a space and a tab, 150 'b', "@x", then a space and a newline:
    // 306 characters.
    std::string const long_address = "  " + std::string(150, 'a') + " \t" + std::string(150, 'b') + "@x \n";
    struct Case {
        char const* what;
        bool code_step;
        bool name_step;
        bool paste;
        std::string input;
        std::string field;
    };
    Case const cases[] = {
        // White space around the pasted text is trimmed, inside it dropped; the first 254 accepted remain.
        { "300-character address pasted", false, false, true, long_address,
            std::string(150, 'a') + std::string(104, 'b') },
        { "address typed with controls and no-break spaces", false, false, false,
            "a b\x7f\xc2\xa0\xc2\x85@\xe2\x80\x83z", "ab@z" },
        { "non-ASCII letters stay in an address", false, false, false, "j\xc3\xb8rn@\xc3\xa5.no",
            "j\xc3\xb8rn@\xc3\xa5.no" },
        { "direction controls are dropped from an address", false, false, true,
            "\u202ea@b\u202c\u2066.c\u2069\u200f\u061c", "a@b.c" },
        { "pilot name", false, true, false, "Ab-c._ 9!@\xc3\xa9xyzxyzxyzxyzxyzxyz", "Ab-c._ 9xyzxyzxyzxyz" },
        { "direction controls are dropped from a pilot name", false, true, true, "\u202eAce\u2067 \u200fPilot",
            "Ace Pilot" },
        { "code digits only", true, false, false, "1a2", "12" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        LoginFormRig rig;
        if (c.code_step)
            rig.reach_code_step();
        // Six typed digits submit the code on their own; the claim answer moves the flow to the
        // name step.
        if (c.name_step) {
            rig.reach_code_step();
            rig.type("123456");
            rig.service.answer_next(json { { "claim", "c1" } });
            EXPECT_FALSE(rig.poll());
            ASSERT_EQ(rig.flow->view().step, SignInStep::Name);
        }
        if (c.paste)
            rig.paste(c.input);
        else
            rig.type(c.input);
        EXPECT_EQ(rig.form->field(), c.field);
    }
}

TEST(LoginForm, PasteNeedsTheCommandKeyAndItsTypedVIsDropped)
{
    LoginFormRig rig;
    rig.clipboard = "a@b";
    // Without the command key, V does not paste.
    rig.press(KeyCode::KeyV);
    EXPECT_EQ(rig.form->field(), "");
    rig.form->set_command_held(true);
    rig.press(KeyCode::KeyV);
    // The "v" that arrives as text with the paste key is dropped, so the field stays "a@b".
    rig.type("v");
    EXPECT_EQ(rig.form->field(), "a@b");
    // An empty or unreadable clipboard does nothing.
    rig.clipboard.reset();
    rig.press(KeyCode::KeyV);
    EXPECT_EQ(rig.form->field(), "a@b");
}

TEST(LoginForm, ACompleteCodeSubmitsOnceAndAMendedOneAgain)
{
    LoginFormRig rig;
    rig.reach_code_step();
    // The spaces are dropped, leaving six digits, which submit at once: one request is started.
    rig.paste("12 34 56");
    EXPECT_EQ(rig.form->field(), "123456");
    ASSERT_EQ(rig.service.started.size(), 1u);
    // The request is pending: a seventh digit is refused and sends nothing.
    rig.type("7");
    EXPECT_EQ(rig.form->field(), "123456");
    EXPECT_EQ(rig.service.started.size(), 1u);
    rig.service.answer_next(base::Unexpected(std::string("invalid_code")));
    EXPECT_FALSE(rig.poll());
    EXPECT_EQ(rig.form->field(), "123456");
    // No longer pending: still no second submit of the same wrong code for a refused digit.
    rig.type("7");
    // After the answer, started is empty, and the refused seventh digit starts nothing.
    EXPECT_TRUE(rig.service.started.empty());
    // "\b" removes the last digit; typing 9 completes a new code, "123459", which submits once.
    rig.type("\b");
    rig.type("9");
    ASSERT_EQ(rig.service.started.size(), 1u);
    rig.service.answer_next(json { { "token", "T" }, { "displayName", "Ace" } });
    EXPECT_EQ(rig.poll(), (SignInResult { "Ace", "T" }));
    // Three requests were sent: the address, the first code and the mended code.
    ASSERT_EQ(rig.service.sent.size(), 3u);
    EXPECT_EQ(rig.service.sent[1].body, (json { { "email", "pilot@example.org" }, { "code", "123456" } }));
    EXPECT_EQ(rig.service.sent[2].body, (json { { "email", "pilot@example.org" }, { "code", "123459" } }));
}

TEST(LoginForm, APendingRequestFreezesTheFieldButEditsStillClearTheNotice)
{
    LoginFormRig rig;
    rig.type("pilot@example.org");
    rig.press(KeyCode::Enter);
    // A pending request shows a status; each case below runs while it is still pending.
    ASSERT_TRUE(rig.flow->view().status);
    struct Case {
        char const* what;
        std::function<void(LoginFormRig&)> act;
        bool clears_notice;
    };
    Case const cases[] = {
        { "typing", [](LoginFormRig& r) { r.type("x"); }, false },
        { "paste", [](LoginFormRig& r) { r.paste("y"); }, false },
        { "backspace", [](LoginFormRig& r) { r.type("\b"); }, true },
        { "Delete", [](LoginFormRig& r) { r.press(KeyCode::Delete); }, true },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        // The notice is set again before each case, since the backspace and Delete cases clear it.
        rig.form->connect_failed("No data received (timeout)", rig.now_ms);
        ASSERT_TRUE(rig.form->notice());
        c.act(rig);
        // No edit changes the field while the request is pending.
        EXPECT_EQ(rig.form->field(), "pilot@example.org");
        EXPECT_EQ(!rig.form->notice(), c.clears_notice);
    }
}

TEST(LoginForm, TheUpdateGateHoldsDropsOrHandsOutTheSignIn)
{
    using update::UpdateStatus;
    namespace status = update::update_status;
    struct Case {
        char const* what;
        bool running;
        std::vector<UpdateStatus> statuses;
        /// Milliseconds after the check's start of each poll, and whether it hands out the sign-in.
        std::vector<std::pair<double, bool>> polls;
    };
    Case const cases[] = {
        { "no check: the same frame", false, {}, { { 0.0, true } } },
        { "no status yet: five seconds after the check started", true, {},
            { { 0.0, false }, { 4999.0, false }, { 5000.0, true } } },
        { "up to date: at once", true, { status::UpToDate {} }, { { 0.0, true } } },
        { "a failed check: at once", true, { status::Failed {} }, { { 10.0, true } } },
        { "below the minimum: never", true, { status::Downloading { "0.2.0", 5 }, status::BelowMinimum {} },
            { { 0.0, false }, { 6000.0, false }, { 60000.0, false } } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        // Polls are timed from the check's start at 500 ms, while Enter is pressed at the rig's
        // 1000 ms.
        double const started = 500.0;
        auto [sender, receiver] = base::make_channel<UpdateStatus>();
        auto check
            = c.running ? update::UpdateCheck::running(std::move(receiver), started) : update::UpdateCheck::disabled();
        for (auto const& s : c.statuses)
            (void)sender.send(s);
        LoginFormRig rig(SIGNED_IN, std::move(check));
        rig.press(KeyCode::Enter);
        for (auto const& [after, hands_out] : c.polls) {
            rig.now_ms = started + after;
            auto const result = rig.poll();
            EXPECT_EQ(result.has_value(), hands_out) << after;
            if (result) {
                EXPECT_EQ(*result, (SignInResult { "Ace", "tok" }));
            }
        }
        // Cases whose last poll handed nothing out get one more Enter, which must still give no
        // result.
        if (!c.polls.back().second) {
            // Held or dropped: below the minimum even a later Enter never starts a session.
            rig.press(KeyCode::Enter);
            EXPECT_FALSE(rig.poll());
        }
    }
}

TEST(LoginForm, ABadPasswordExpiresTheSignInAndOtherFailuresShowANotice)
{
    {
        LoginFormRig rig(SIGNED_IN);
        // Any reason other than the bad password keeps the sign-in and the store, and shows a
        // prefixed notice.
        rig.form->connect_failed("Login failure: Unregistered", rig.now_ms);
        EXPECT_EQ(rig.form->notice(), "Could not connect to the game server. Login failure: Unregistered");
        EXPECT_EQ(rig.flow->view().step, SignInStep::SignedIn);
        EXPECT_EQ(rig.stored, SIGNED_IN);
        // A session that played and lost its zone says so, with the reason; the sign-in stays.
        rig.form->connection_lost("The zone closed the connection", rig.now_ms);
        EXPECT_EQ(rig.form->notice(), "The connection to the game server was lost: The zone closed the connection");
        EXPECT_EQ(rig.flow->view().step, SignInStep::SignedIn);
        EXPECT_EQ(rig.stored, SIGNED_IN);
    }
    LoginFormRig rig(SIGNED_IN);
    EXPECT_EQ(bad_password_error_text(), "Login failure: BadPassword");
    // The bad password clears the notice, returns the flow to the e-mail step with its own error,
    // and keeps only the address in the store.
    rig.form->connect_failed("Login failure: BadPassword", rig.now_ms);
    EXPECT_FALSE(rig.form->notice());
    EXPECT_EQ(rig.flow->view().step, SignInStep::Email);
    EXPECT_EQ(rig.flow->view().error, "Your sign-in has expired. Sign in again.");
    // The field takes the new step's starting text: the saved address, kept while name and token go.
    EXPECT_EQ(rig.form->field(), "pilot@example.org");
    EXPECT_EQ(rig.stored, (SavedSession { "pilot@example.org", "", "" }));
}

TEST(LoginForm, EscapeStepsBackOnlyFromTheCodeAndNameSteps)
{
    LoginFormRig signed_in(SIGNED_IN);
    // At the signed-in and e-mail steps back does nothing and returns false.
    EXPECT_FALSE(signed_in.form->back(signed_in.now_ms));
    LoginFormRig rig;
    EXPECT_FALSE(rig.form->back(rig.now_ms));
    rig.reach_code_step();
    rig.type("12");
    rig.form->connect_failed("No data received (timeout)", rig.now_ms);
    // From the code step, back returns to the e-mail step with the saved address and clears the
    // notice.
    EXPECT_TRUE(rig.form->back(rig.now_ms));
    EXPECT_EQ(rig.flow->view().step, SignInStep::Email);
    EXPECT_EQ(rig.form->field(), "pilot@example.org");
    EXPECT_FALSE(rig.form->notice());
}

TEST(LoginForm, LogOutDropsAHeldSignInAndReturnsToTheAddress)
{
    auto [sender, receiver] = base::make_channel<update::UpdateStatus>();
    LoginFormRig rig(SIGNED_IN, update::UpdateCheck::running(std::move(receiver), 1000.0));
    // The running check has sent nothing, so Enter holds the sign-in and the poll hands nothing
    // out.
    rig.press(KeyCode::Enter);
    EXPECT_FALSE(rig.poll());
    EXPECT_TRUE(rig.form->held());
    // Log-out queues one task; running it sends the logout request with the old token.
    rig.form->logout(rig.now_ms);
    EXPECT_FALSE(rig.form->held());
    EXPECT_EQ(rig.flow->view().step, SignInStep::Email);
    EXPECT_EQ(rig.form->field(), "pilot@example.org");
    ASSERT_EQ(rig.service.started.size(), 1u);
    rig.service.started.front()();
    EXPECT_EQ(rig.service.sent.back().path, "/auth/logout");
    EXPECT_EQ(rig.service.sent.back().body, (json { { "token", "tok" } }));
    // 6000 ms is past the five-second fallback, yet the dropped sign-in is never handed out.
    rig.now_ms += 6000.0;
    EXPECT_FALSE(rig.poll());
    (void)sender;
}

}
}
