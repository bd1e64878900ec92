// The sign-in service's reply to a code, which any service the player is sent to may write: read with its cap,
// then taken by the e-mail sign-in flow. Nothing may crash; a reply too long is never parsed; a reply that signs
// the player in gives a pilot name and token that the zone login can carry, and only such a reply is saved.
//
// Input: the reply's body.
#include "identity/auth_requests.h"
#include "identity/email_sign_in.h"
#include "net/packet/c2s.h"
#include "support/fuzz_target.h"

#include <deque>
#include <functional>
#include <string_view>

namespace quellix::fuzz {

namespace {

/// A service that answers from a queue and runs each request when told, on this thread.
struct Service {
    std::deque<identity::AuthAnswer> answers;
    std::deque<std::function<void()>> started;

    identity::SharedAuthPoster poster()
    {
        return std::make_shared<identity::AuthPoster const>([this](std::string const&, nlohmann::json const&) {
            identity::AuthAnswer answer = std::move(answers.front());
            answers.pop_front();
            return answer;
        });
    }
    void answer_next(identity::AuthAnswer answer)
    {
        answers.push_back(std::move(answer));
        auto body = std::move(started.front());
        started.pop_front();
        body();
    }
};

}

QUELLIX_FUZZ_TARGET(sign_in_reply)
{
    std::string_view const body(reinterpret_cast<char const*>(input.data()), input.size());
    auto value = identity::read_auth_reply(body);
    FUZZ_CHECK(!value || body.size() <= identity::MAX_AUTH_REPLY_BYTES);
    if (!value)
        return;

    Service service;
    std::optional<persistence::SavedSession> saved;
    int saves = 0;
    identity::SessionStore store { [] { return std::optional<persistence::SavedSession> {}; },
        [&](persistence::SavedSession const& session) {
            saved = session;
            ++saves;
        } };
    identity::EmailSignIn flow(service.poster(), store,
        [&service](std::function<void()> request) { service.started.push_back(std::move(request)); });
    flow.submit("pilot@example.org");
    service.answer_next(identity::AuthAnswer(nlohmann::json::object()));
    (void)flow.poll();
    FUZZ_CHECK(flow.view().step == identity::SignInStep::Code);
    flow.submit("123456");
    service.answer_next(identity::AuthAnswer(std::move(*value)));
    auto const result = flow.poll();
    (void)flow.view();

    if (result) {
        FUZZ_CHECK(flow.view().step == identity::SignInStep::SignedIn);
        FUZZ_CHECK(saves == 1 && saved && saved->name == result->first && saved->token == result->second);
        FUZZ_CHECK(net::packet::build_client_login_record(result->first, result->second, false).has_value());
    } else {
        FUZZ_CHECK(saves == 0);
        FUZZ_CHECK(flow.view().step == identity::SignInStep::Code || flow.view().step == identity::SignInStep::Name);
    }
}

}
