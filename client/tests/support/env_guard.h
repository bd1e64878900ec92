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

private:
    void remember(std::string const& name);
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

}
