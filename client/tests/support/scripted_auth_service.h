// A sign-in service scripted by the test: the poster records what the flow sends and answers from a queue, and
// requests start only when the test runs them, so no thread runs and nothing waits.
#pragma once

#include "identity/auth_requests.h"
#include "identity/email_sign_in.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace quellix::test {

struct ScriptedService {
    struct Sent {
        std::string path;
        nlohmann::json body;
    };
    std::vector<Sent> sent;
    std::deque<identity::AuthAnswer> answers;
    std::deque<std::function<void()>> started;

    identity::SharedAuthPoster poster()
    {
        return std::make_shared<identity::AuthPoster const>(
            [this](std::string const& path, nlohmann::json const& body) {
                sent.push_back({ path, body });
                if (answers.empty())
                    return identity::AuthAnswer(base::Unexpected(std::string("unreachable")));
                identity::AuthAnswer answer = std::move(answers.front());
                answers.pop_front();
                return answer;
            });
    }
    identity::RequestSpawner spawner()
    {
        return [this](std::function<void()> body) { started.push_back(std::move(body)); };
    }
    /// Runs the oldest started request with `answer`.
    void answer_next(identity::AuthAnswer answer)
    {
        ASSERT_FALSE(started.empty());
        answers.push_back(std::move(answer));
        auto body = std::move(started.front());
        started.pop_front();
        body();
    }
};

}
