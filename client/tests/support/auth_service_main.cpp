// A sign-in service as a program of its own on 127.0.0.1, for tests of the client program in its window. It makes
// its own certificate and serves HTTPS; it prints "port <n>" and "ca <path of the certificate to trust>" first,
// then what the client did as it happens: "code <address>" (a code was asked for; the code is always 482913),
// "verified <address>", "name <pilot name>" (the name was taken and a token given: "token-" and the name) and
// "logout <token>". A new address is asked for a pilot name; an address that has chosen one is signed in at once.
// It ends with status 0 after its time limit (the first argument, seconds; 30 by default).
#include "support/http_test_server.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace {

using namespace quellix;
using nlohmann::json;

constexpr char const* ISSUED_CODE = "482913";

std::mutex g_mutex;
/// Pilot names by the address that chose them.
std::map<std::string, std::string> g_names;
/// The address behind each claim handed out.
std::map<std::string, std::string> g_claims;

void say(std::string const& line)
{
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

std::string member(json const& body, char const* name)
{
    if (!body.is_object() || !body.contains(name) || !body[name].is_string())
        return {};
    return body[name].get<std::string>();
}

test::CannedReply refuse(char const* code) { return { 400, json { { "error", code } }.dump() }; }

}

int main(int argc, char** argv)
{
    int const limit_s = argc > 1 ? std::atoi(argv[1]) : 30;
    test::HttpTestServer service;
    service.on("/auth/request-code", [](test::RecordedRequest const& request) {
        auto const email = member(json::parse(request.body, nullptr, false), "email");
        if (email.empty())
            return refuse("invalid_email");
        say("code " + email);
        return test::CannedReply { 200, "{}" };
    });
    service.on("/auth/verify", [](test::RecordedRequest const& request) {
        auto const body = json::parse(request.body, nullptr, false);
        auto const email = member(body, "email");
        if (member(body, "code") != ISSUED_CODE)
            return test::CannedReply { 401, json { { "error", "invalid_code" } }.dump() };
        say("verified " + email);
        std::lock_guard lock(g_mutex);
        if (auto const known = g_names.find(email); known != g_names.end())
            return test::CannedReply { 200,
                json { { "token", "token-" + known->second }, { "displayName", known->second } }.dump() };
        std::string const claim = "claim-" + std::to_string(g_claims.size() + 1);
        g_claims[claim] = email;
        return test::CannedReply { 200, json { { "claim", claim } }.dump() };
    });
    service.on("/auth/set-display-name", [](test::RecordedRequest const& request) {
        auto const body = json::parse(request.body, nullptr, false);
        auto const name = member(body, "displayName");
        std::lock_guard lock(g_mutex);
        auto const claim = g_claims.find(member(body, "claim"));
        if (claim == g_claims.end())
            return refuse("invalid_claim");
        if (name.empty())
            return refuse("invalid_name");
        g_names[claim->second] = name;
        say("name " + name);
        return test::CannedReply { 200, json { { "token", "token-" + name }, { "displayName", name } }.dump() };
    });
    service.on("/auth/logout", [](test::RecordedRequest const& request) {
        say("logout " + member(json::parse(request.body, nullptr, false), "token"));
        return test::CannedReply { 200, "{}" };
    });
    say("port " + std::to_string(service.port()));
    say("ca " + service.ca_file().string());
    std::this_thread::sleep_for(std::chrono::seconds(limit_s));
    return 0;
}
