// The Vulkan instance: which layers and extensions it is created with, and the validation messages it reports.
#pragma once

#include "base/result.h"

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>
#include <vulkan/vulkan.h>

namespace quellix::render::vulkan {

inline constexpr char const* VALIDATION_LAYER = "VK_LAYER_KHRONOS_validation";

struct InstancePlan {
    std::vector<std::string> layers;
    std::vector<std::string> extensions;
    /// Whether validation messages are collected (the debug-utils extension is in the list).
    bool debug_messenger { false };
};

/// The layers and extensions to create the instance with: the window system's extensions (each must be
/// available), and with validation the validation layer and the debug-utils extension (both must be available).
/// Nothing is listed twice; the window's extensions keep their order and come first.
Result<InstancePlan, std::string> plan_instance(std::span<std::string const> available_layers,
    std::span<std::string const> available_extensions, std::span<std::string const> window_extensions, bool validation);

/// Receives each validation warning or error; may be called on any thread that uses the device.
using ValidationHandler = std::function<void(std::string_view message)>;

/// Has the Vulkan loader find and load the drivers once. The first load of a driver in a process (a software one
/// brings a whole compiler with it) is the slowest step of creating a Vulkan window, later ones are quick, and it
/// needs no window: run on another thread, it overlaps the window's creation. Failures are left for the
/// instance's creation to report.
void load_drivers();

class Instance {
public:
    /// An instance for the window system's extensions; with `validation`, the validation layer is on and its
    /// messages go to the log (and to `handler` when given).
    static Result<std::shared_ptr<Instance>, std::string> create(
        std::span<std::string const> window_extensions, bool validation, ValidationHandler handler);
    ~Instance();
    Instance(Instance const&) = delete;
    Instance& operator=(Instance const&) = delete;

    VkInstance handle() const { return m_instance; }
    bool debug_utils() const { return m_messenger != VK_NULL_HANDLE; }

private:
    Instance() = default;
    static VKAPI_ATTR VkBool32 VKAPI_CALL on_message(VkDebugUtilsMessageSeverityFlagBitsEXT severity,
        VkDebugUtilsMessageTypeFlagsEXT types, VkDebugUtilsMessengerCallbackDataEXT const* data, void* user);

    VkInstance m_instance { VK_NULL_HANDLE };
    VkDebugUtilsMessengerEXT m_messenger { VK_NULL_HANDLE };
    ValidationHandler m_handler;
};

}
