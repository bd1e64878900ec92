// The interface between the login form and a sign-in flow, and the view of one step that the form shows.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quellix::identity {

enum class SignInStep : uint8_t {
    SignedIn = 0,
    Email = 1,
    Code = 2,
    Name = 3,
};

/// The kind of text the step's field takes, which decides the characters it accepts and how many.
enum class FieldKind : uint8_t {
    Email = 0,
    Code = 1,
    Name = 2,
};

/// What the form shows of a step; a new record on every call.
struct SignInView {
    SignInStep step { SignInStep::Email };
    /// The prompt lines above the field.
    std::vector<std::string> prompts;
    /// The text the field starts with when the step is entered; none: the step has no field.
    std::optional<std::string> field;
    /// Meaningful only with a field.
    FieldKind field_kind { FieldKind::Email };
    std::optional<std::string> error;
    /// The line under the field.
    std::string hint;
    /// Present while a request of the flow is pending; the form then takes no edits.
    std::optional<std::string> status;
};

/// The pilot name and the token a signed-in player logs in to the zone with.
using SignInResult = std::pair<std::string, std::string>;

class SignInFlow {
public:
    virtual ~SignInFlow() = default;
    virtual SignInView view() const = 0;
    /// The player pressed Enter on the field (or completed the code).
    virtual void submit(std::string_view text) = 0;
    /// Once a frame: the pilot name and token when the player is to be let in.
    virtual std::optional<SignInResult> poll() = 0;
    /// Steps back; true when it did.
    virtual bool back() = 0;
    /// Ends the saved sign-in.
    virtual void logout() = 0;
    /// The zone refused the saved sign-in: it is forgotten.
    virtual void expire() = 0;
};

}
