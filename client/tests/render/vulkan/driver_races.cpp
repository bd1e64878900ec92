// The software Vulkan driver synchronises its own worker threads in ways ThreadSanitizer cannot follow (it
// reports races between the driver's threads, inside the driver). Those are not ours to mend; races in our own
// code are still reported. Used only by ThreadSanitizer builds.
extern "C" char const* __tsan_default_suppressions() { return "race:libvulkan_lvp.so\n"; }
