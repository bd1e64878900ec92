// Sets or removes environment variables for one test and puts the old values back afterwards.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quellix::test {

class EnvGuard {
public:
    EnvGuard() = default;
    ~EnvGuard();
    EnvGuard(EnvGuard const&) = delete;
    EnvGuard& operator=(EnvGuard const&) = delete;

    void set(std::string const& name, std::string const& value);
    void unset(std::string const& name);
    /// Sets the variable to `value`, or removes it when there is none.
    void assign(std::string const& name, std::optional<std::string> const& value);
    void assign(std::string const& name, char const* value);

private:
    void remember(std::string const& name);
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

}
