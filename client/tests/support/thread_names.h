// The name the OS knows the calling thread by, which is what the program gives a thread it starts.
#pragma once

#include <pthread.h>
#include <string>

namespace quellix::test {

inline std::string os_name_of_calling_thread()
{
    char name[32] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    return name;
}

}
