// The e-mail sign-in flow against a scripted poster: its steps, what each request sends, how answers and failures
// move it, and what is saved.
#include "identity/email_sign_in.h"
#include "net/packet/c2s.h"
#include "support/scripted_auth_service.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <vector>

namespace quellix::identity {
namespace {

using nlohmann::json;
using persistence::SavedSession;

using test::ScriptedService;

// Wires an EmailSignIn to a scripted service and an in-memory session store, so each test decides
// when a request answers and sees every save.
struct FlowRig {
    ScriptedService service;
    // What the flow loads when it is built and what each save overwrites.
    std::optional<SavedSession> stored;
    int saves { 0 };
    std::unique_ptr<EmailSignIn> flow;

    explicit FlowRig(std::optional<SavedSession> initially = std::nullopt)
        : stored(std::move(initially))
    {
        // Both hooks capture this, so a FlowRig must not be moved; flow is declared last and so is
        // destroyed first, before the fields the hooks touch.
        SessionStore store { [this] { return stored; },
            [this](SavedSession const& session) {
                stored = session;
                ++saves;
            } };
        // Requests go through the scripted service, which keeps what was sent and answers when
        // answer_next is called.
        flow = std::make_unique<EmailSignIn>(service.poster(), store, service.spawner());
    }

    AuthAnswer ok(json value) { return AuthAnswer(std::move(value)); }
    // A failed answer carries just the error code.
    AuthAnswer failure(std::string code) { return AuthAnswer(base::Unexpected(std::move(code))); }

    /// Through the e-mail step to the code step for `email`.
    void reach_code_step(std::string const& email = "pilot@example.org")
    {
        // Submitting starts the code request, the empty object answers it, and one poll applies it
        // without a sign-in result.
        flow->submit(email);
        service.answer_next(ok(json::object()));
        EXPECT_FALSE(flow->poll());
        ASSERT_EQ(flow->view().step, SignInStep::Code);
    }
};

TEST(EmailSignIn, StartsSignedInOnlyWithBothASavedNameAndToken)
{
    struct Case {
        char const* what;
        std::optional<SavedSession> saved;
        SignInStep step;
    };
    Case const cases[] = {
        { "nothing saved", std::nullopt, SignInStep::Email },
        { "name and token", SavedSession { "a@b.c", "Pilot", "tok" }, SignInStep::SignedIn },
        { "a token without a name", SavedSession { "a@b.c", "", "tok" }, SignInStep::Email },
        { "a name without a token", SavedSession { "a@b.c", "Pilot", "" }, SignInStep::Email },
        // Saved before replies were checked: the zone login could never carry it.
        { "a token too long for the zone login", SavedSession { "a@b.c", "Pilot", std::string(33, 't') },
            SignInStep::Email },
        { "a name with a line break", SavedSession { "a@b.c", "Pi\nlot", "tok" }, SignInStep::Email },
        { "a name with a right-to-left override", SavedSession { "a@b.c", "Pi\u202elot", "tok" }, SignInStep::Email },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh rig per case, since the rig's constructor hands the flow its initial saved
        // session.
        FlowRig rig(c.saved);
        EXPECT_EQ(rig.flow->view().step, c.step);
        auto const view = rig.flow->view();
        if (c.step == SignInStep::Email) {
            ASSERT_TRUE(view.field);
            // A rejected session still prefills the field with its saved address.
            EXPECT_EQ(*view.field, c.saved ? c.saved->email : "");
            EXPECT_EQ(view.prompts, std::vector<std::string> { "Sign in with your email address." });
        } else {
            // Signed in, there is no field to type into, only the prompt and the Enter hint.
            EXPECT_FALSE(view.field);
            EXPECT_EQ(view.prompts, std::vector<std::string> { "Signed in as Pilot" });
            EXPECT_EQ(view.hint, "Press Enter to play.");
        }
    }
}

TEST(EmailSignIn, ANewAccountGoesThroughCodeAndNameAndIsLetInOnTheSamePoll)
{
    FlowRig rig;
    // Surrounding spaces and the line break are trimmed before the address is sent.
    rig.flow->submit("  pilot@example.org \n");
    EXPECT_EQ(rig.flow->view().status, "Sending the code...");
    rig.flow->submit("ignored@example.org"); // Enter while a request is pending does nothing
    // One started request proves the second submit started none.
    ASSERT_EQ(rig.service.started.size(), 1u);
    rig.service.answer_next(rig.ok(json::object()));
    EXPECT_EQ(rig.service.sent.back().path, "/auth/request-code");
    EXPECT_EQ(rig.service.sent.back().body, (json { { "email", "pilot@example.org" } }));
    // Poll returns a result only once the player is let in.
    EXPECT_FALSE(rig.flow->poll());
    EXPECT_EQ(rig.flow->view().step, SignInStep::Code);
    EXPECT_EQ(rig.flow->view().prompts[0], "Enter the six-digit code sent to pilot@example.org");
    EXPECT_EQ(rig.saves, 0);

    // A code of five digits gets an error at once, with no answer from the service needed.
    rig.flow->submit("12345");
    EXPECT_EQ(rig.flow->view().error, "The code is six digits.");
    rig.flow->submit("123456");
    EXPECT_FALSE(rig.flow->view().error);
    EXPECT_EQ(rig.flow->view().status, "Checking the code...");
    // Both a token and a claim but no display name: a pilot name is still wanted.
    rig.service.answer_next(rig.ok(json { { "token", "t" }, { "claim", "C1" } }));
    EXPECT_EQ(rig.service.sent.back().path, "/auth/verify");
    EXPECT_EQ(rig.service.sent.back().body, (json { { "email", "pilot@example.org" }, { "code", "123456" } }));
    // With a claim and no displayName the flow asks for a name and saves nothing yet.
    EXPECT_FALSE(rig.flow->poll());
    EXPECT_EQ(rig.flow->view().step, SignInStep::Name);

    // A name of only spaces is empty after trimming.
    rig.flow->submit("   ");
    EXPECT_EQ(rig.flow->view().error, "Choose a name.");
    rig.flow->submit("  Ace Pilot ");
    rig.service.answer_next(rig.ok(json { { "token", "secret-token" }, { "displayName", "Ace Pilot" } }));
    EXPECT_EQ(rig.service.sent.back().path, "/auth/set-display-name");
    // The claim from the verify answer goes with the trimmed name.
    EXPECT_EQ(rig.service.sent.back().body, (json { { "claim", "C1" }, { "displayName", "Ace Pilot" } }));
    // The poll that applies the name answer returns the result itself, with no extra poll.
    auto const let_in = rig.flow->poll();
    ASSERT_TRUE(let_in);
    EXPECT_EQ(*let_in, (SignInResult { "Ace Pilot", "secret-token" }));
    EXPECT_EQ(rig.flow->view().step, SignInStep::SignedIn);
    EXPECT_EQ(rig.saves, 1);
    // The saved address is the trimmed one from the e-mail step.
    EXPECT_EQ(rig.stored, (SavedSession { "pilot@example.org", "Ace Pilot", "secret-token" }));
    // The result is given once; later polls return nothing.
    EXPECT_FALSE(rig.flow->poll());
}

// Each case starts a fresh rig at the code step and answers a six-digit code with one reply or
// failure.
TEST(EmailSignIn, RepliesAndFailuresAtTheCodeStep)
{
    struct Case {
        char const* what;
        AuthAnswer answer;
        SignInStep step;
        std::optional<std::string> error;
    };
    // Replies are checked before use: a non-string token, a non-object, or a text past its bound
    // is bad_reply, while a claim of exactly MAX_AUTH_TEXT_BYTES still leads to the name step.
    Case const cases[] = {
        { "a token that is not a string", AuthAnswer(json { { "token", 5 }, { "displayName", "P" } }), SignInStep::Code,
            "Sign-in failed (bad_reply)." },
        { "only a claim", AuthAnswer(json { { "claim", "C" } }), SignInStep::Name, std::nullopt },
        { "a known code", AuthAnswer(base::Unexpected(std::string("invalid_code"))), SignInStep::Code,
            "That code is wrong or has expired." },
        { "an unknown code", AuthAnswer(base::Unexpected(std::string("weird"))), SignInStep::Code,
            "Sign-in failed (weird)." },
        { "an unknown code with escapes, a line break and an override",
            AuthAnswer(base::Unexpected(std::string("\x1b[2Jno\u202e\r\nway\x07"))), SignInStep::Code,
            "Sign-in failed ([2Jnoway)." },
        { "an array", AuthAnswer(json::array()), SignInStep::Code, "Sign-in failed (bad_reply)." },
        // Texts the flow would save, send to the zone and draw every frame are bounded.
        { "a pilot name of a megabyte",
            AuthAnswer(json { { "token", "T" }, { "displayName", std::string(1u << 20, 'n') } }), SignInStep::Code,
            "Sign-in failed (bad_reply)." },
        { "a claim just within the bound", AuthAnswer(json { { "claim", std::string(MAX_AUTH_TEXT_BYTES, 'c') } }),
            SignInStep::Name, std::nullopt },
        { "a claim past the bound", AuthAnswer(json { { "claim", std::string(MAX_AUTH_TEXT_BYTES + 1, 'c') } }),
            SignInStep::Code, "Sign-in failed (bad_reply)." },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        FlowRig rig;
        rig.reach_code_step();
        rig.flow->submit("000000");
        rig.service.answer_next(c.answer);
        EXPECT_FALSE(rig.flow->poll());
        EXPECT_EQ(rig.flow->view().step, c.step);
        EXPECT_EQ(rig.flow->view().error, c.error);
        // Whatever the outcome, no pending status stays on screen.
        EXPECT_FALSE(rig.flow->view().status);
        // Neither a failure nor the move to the name step saves anything.
        EXPECT_EQ(rig.saves, 0);
    }
}

TEST(EmailSignIn, SavesOnlyANameAndTokenTheZoneLoginCanCarry)
{
    // The pair becomes the zone login's user name and password, 32-byte fields; a pair that cannot be sent there
    // would leave the player signed in and unable to play.
    static_assert(MAX_LOGIN_TEXT_BYTES == net::packet::LOGIN_TEXT_BYTES);
    struct Case {
        char const* what;
        std::string name;
        std::string token;
        bool signs_in;
    };
    // Lengths count bytes: 31 'n' and a two-byte é make 33, one past the limit, while 32 'n' and
    // 32 't' are the largest pair accepted.
    Case const cases[] = {
        { "the longest of both", std::string(32, 'n'), std::string(32, 't'), true },
        { "a name of letters beyond ASCII", "\u00c5sa \u00d8stberg", "tok", true },
        { "a token one byte too long", "Pilot", std::string(33, 't'), false },
        { "a name one byte too long", std::string(33, 'n'), "tok", false },
        { "a name whose last letter passes 32 bytes", std::string(31, 'n') + "\u00e9", "tok", false },
        { "an empty name", "", "tok", false },
        { "an empty token", "Pilot", "", false },
        { "a token holding a zero byte", "Pilot", std::string("to\0k", 4), false },
        { "a name holding a line break", "Pi\nlot", "tok", false },
        { "a token holding an escape", "Pilot", "tok\x1b[2J", false },
        { "a name holding a delete", "Pilot\x7f", "tok", false },
        { "a name holding a C1 control", "Pilot\u0085", "tok", false },
        // Invisible characters that reorder the name, and what is shown beside it, as it is drawn or logged.
        { "a name holding a right-to-left override", "\u202etolip", "tok", false },
        { "a name holding an embedding and its pop", "\u202bPilot\u202c", "tok", false },
        { "a name holding an isolate", "Pi\u2067lot\u2069", "tok", false },
        { "a name holding a right-to-left mark", "Pilot\u200f", "tok", false },
        { "a name holding a left-to-right mark", "\u200ePilot", "tok", false },
        { "a name holding an Arabic letter mark", "Pi\u061clot", "tok", false },
        { "a token holding an override", "Pilot", "to\u202dk", false },
        { "a name in a right-to-left script", "\u05d0\u05d1 \u0627\u0644", "tok", true },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        FlowRig rig;
        rig.reach_code_step();
        rig.flow->submit("000000");
        rig.service.answer_next(rig.ok(json { { "token", c.token }, { "displayName", c.name } }));
        auto const result = rig.flow->poll();
        if (c.signs_in) {
            ASSERT_TRUE(result);
            EXPECT_EQ(*result, (SignInResult { c.name, c.token }));
            EXPECT_EQ(rig.saves, 1);
            // Every accepted pair also builds a zone login record.
            EXPECT_TRUE(net::packet::build_client_login_record(c.name, c.token, false).has_value());
        } else {
            EXPECT_FALSE(result);
            // A refused pair stays at the code step as bad_reply, with nothing saved.
            EXPECT_EQ(rig.flow->view().step, SignInStep::Code);
            EXPECT_EQ(rig.flow->view().error, "Sign-in failed (bad_reply).");
            EXPECT_EQ(rig.saves, 0);
        }
    }
}

TEST(EmailSignIn, BackDropsThePendingRequestAndItsLateAnswer)
{
    FlowRig rig;
    rig.reach_code_step();
    rig.flow->submit("123456");
    // back returns true when it moves back a step, dropping the pending verify.
    EXPECT_TRUE(rig.flow->back());
    EXPECT_EQ(rig.flow->view().step, SignInStep::Email);
    EXPECT_FALSE(rig.flow->view().status);
    // The e-mail field comes back filled with the address already entered.
    EXPECT_EQ(rig.flow->view().field, "pilot@example.org");
    // The dropped request answers after all: nobody listens.
    rig.service.answer_next(rig.ok(json { { "token", "t" }, { "displayName", "P" } }));
    EXPECT_FALSE(rig.flow->poll());
    EXPECT_EQ(rig.flow->view().step, SignInStep::Email);
    // At the e-mail step there is nothing to go back to, so back returns false.
    EXPECT_FALSE(rig.flow->back());
}

TEST(EmailSignIn, ARequestThatEndsWithoutAnswerShowsTheServiceUnreachable)
{
    FlowRig rig;
    rig.flow->submit("pilot@example.org");
    rig.service.started.clear(); // the thread never ran: its sender is gone
    // Poll finds the request gone without an answer and shows the unreachable text.
    EXPECT_FALSE(rig.flow->poll());
    EXPECT_EQ(rig.flow->view().error, "Could not reach the sign-in service. Check your connection.");
    EXPECT_FALSE(rig.flow->view().status);

    // The flow is usable again: a text without '@' is refused by the local check.
    rig.flow->submit("no-at-sign");
    EXPECT_EQ(rig.flow->view().error, "That is not an email address.");
}

TEST(EmailSignIn, LogoutAndExpiryForgetNameAndTokenButKeepTheAddress)
{
    SavedSession const signed_in { "pilot@example.org", "Pilot", "tok" };
    {
        FlowRig rig(signed_in);
        // Enter at the signed-in step lets the saved session in on the next poll, with no request.
        rig.flow->submit("");
        EXPECT_EQ(rig.flow->poll(), (SignInResult { "Pilot", "tok" }));
        // Logout clears name and token in the store at once but keeps the address, then tells the
        // service through a started request.
        rig.flow->logout();
        EXPECT_EQ(rig.flow->view().step, SignInStep::Email);
        EXPECT_EQ(rig.stored, (SavedSession { "pilot@example.org", "", "" }));
        ASSERT_EQ(rig.service.started.size(), 1u);
        // A failed logout request shows no error: the player is already signed out.
        rig.service.answer_next(rig.failure("unreachable"));
        EXPECT_EQ(rig.service.sent.back().path, "/auth/logout");
        EXPECT_EQ(rig.service.sent.back().body, (json { { "token", "tok" } }));
        EXPECT_FALSE(rig.flow->view().error);
        rig.flow->logout(); // only when signed in
        EXPECT_TRUE(rig.service.started.empty());
    }
    {
        FlowRig rig(signed_in);
        // Expiry forgets the session locally and shows why, without contacting the service.
        rig.flow->expire();
        EXPECT_EQ(rig.flow->view().step, SignInStep::Email);
        EXPECT_EQ(rig.stored, (SavedSession { "pilot@example.org", "", "" }));
        EXPECT_EQ(rig.flow->view().error, "Your sign-in has expired. Sign in again.");
        EXPECT_EQ(rig.flow->view().field, "pilot@example.org");
        EXPECT_TRUE(rig.service.started.empty());
    }
}

}
}
