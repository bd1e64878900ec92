// Keeps the Vulkan libraries the tests load (the validation layer and the software driver) mapped for the whole
// test process. The Vulkan loader unloads them when an instance goes; both keep some global state they never
// free, which the leak checker would then report as lost (its roots unmapped) under a name it cannot resolve.
#pragma once

#include <dlfcn.h>

namespace quellix::test {

inline void keep_validation_layer_loaded()
{
    static void* const layer = dlopen("libVkLayer_khronos_validation.so", RTLD_NOW | RTLD_NODELETE);
    static void* const software_driver = dlopen("libvulkan_lvp.so", RTLD_NOW | RTLD_NODELETE);
    (void)layer;
    (void)software_driver;
}

}
