// Environment changes for tests, undone in reverse order.
#include "support/env_guard.h"

#include <cstdlib>

namespace quellix::test {

EnvGuard::~EnvGuard()
{
    for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it) {
        if (it->second)
            setenv(it->first.c_str(), it->second->c_str(), 1);
        else
            unsetenv(it->first.c_str());
    }
}

void EnvGuard::remember(std::string const& name)
{
    char const* old = std::getenv(name.c_str());
    m_saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
}

void EnvGuard::set(std::string const& name, std::string const& value)
{
    remember(name);
    setenv(name.c_str(), value.c_str(), 1);
}

void EnvGuard::unset(std::string const& name)
{
    remember(name);
    unsetenv(name.c_str());
}

void EnvGuard::assign(std::string const& name, std::optional<std::string> const& value)
{
    if (value)
        set(name, *value);
    else
        unset(name);
}

void EnvGuard::assign(std::string const& name, char const* value)
{
    assign(name, value ? std::optional<std::string>(value) : std::nullopt);
}

}
