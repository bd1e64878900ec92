// Instance creation and the validation messenger.
#include "render/vulkan/instance.h"

#include "render/vulkan/vk_error.h"
#include "render/vulkan/vulkan_log_targets.h"

#include <algorithm>
#include <fmt/format.h>

namespace quellix::render::vulkan {

namespace {

// Linear search by exact string match, used both to check availability and to keep the plan's
// lists free of duplicates.
bool listed(std::span<std::string const> names, std::string_view name)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Appends only names not yet present, so the first occurrence fixes the order: adding "A", "B",
// "A" leaves "A", "B".
void add_once(std::vector<std::string>& names, std::string_view name)
{
    if (!listed(names, name))
        names.emplace_back(name);
}

// Uses the usual two-call pattern: the first call asks for the count and the second fills a vector
// of that size. The names are then copied out of the fixed-size property arrays into strings.
std::vector<std::string> available_layer_names()
{
    uint32_t count = 0;
    vkEnumerateInstanceLayerProperties(&count, nullptr);
    std::vector<VkLayerProperties> layers(count);
    vkEnumerateInstanceLayerProperties(&count, layers.data());
    std::vector<std::string> names;
    for (uint32_t i = 0; i < count; ++i)
        names.emplace_back(layers[i].layerName);
    return names;
}

// Passing no layer name lists only the extensions of the loader and the drivers, so extensions
// that a layer brings are not in this list.
std::vector<std::string> available_extension_names()
{
    uint32_t count = 0;
    vkEnumerateInstanceExtensionProperties(nullptr, &count, nullptr);
    std::vector<VkExtensionProperties> extensions(count);
    vkEnumerateInstanceExtensionProperties(nullptr, &count, extensions.data());
    std::vector<std::string> names;
    for (uint32_t i = 0; i < count; ++i)
        names.emplace_back(extensions[i].extensionName);
    return names;
}

}

// The count is discarded and any error ignored; only the side effect of the call is wanted.
void load_drivers()
{
    // Listing the instance extensions makes the loader open every driver to ask for its own.
    uint32_t count = 0;
    (void)vkEnumerateInstanceExtensionProperties(nullptr, &count, nullptr);
}

namespace {

// The pointers borrow from the strings in names, so names must outlive every use of the result and
// must not grow meanwhile.
std::vector<char const*> pointers(std::vector<std::string> const& names)
{
    std::vector<char const*> result;
    for (auto const& name : names)
        result.push_back(name.c_str());
    return result;
}

}

// Window extensions are checked in order, and the first missing one ends the plan with an error
// naming it. The validation requirements are checked only after all of them pass.
Result<InstancePlan, std::string> plan_instance(std::span<std::string const> available_layers,
    std::span<std::string const> available_extensions, std::span<std::string const> window_extensions, bool validation)
{
    InstancePlan plan;
    for (auto const& extension : window_extensions) {
        if (!listed(available_extensions, extension))
            return Unexpected(fmt::format("the Vulkan instance lacks the window extension {}", extension));
        add_once(plan.extensions, extension);
    }
    // Example: with validation and window extensions "A" and "B", the plan lists extensions "A",
    // "B", then debug utils, and the one validation layer. Without validation the layer list stays
    // empty.
    if (validation) {
        if (!listed(available_layers, VALIDATION_LAYER))
            return Unexpected(fmt::format("the Vulkan layer {} is not installed", VALIDATION_LAYER));
        if (!listed(available_extensions, VK_EXT_DEBUG_UTILS_EXTENSION_NAME))
            return Unexpected(fmt::format("the Vulkan instance lacks {}", VK_EXT_DEBUG_UTILS_EXTENSION_NAME));
        add_once(plan.layers, VALIDATION_LAYER);
        add_once(plan.extensions, VK_EXT_DEBUG_UTILS_EXTENSION_NAME);
        plan.debug_messenger = true;
    }
    return plan;
}

Result<std::shared_ptr<Instance>, std::string> Instance::create(
    std::span<std::string const> window_extensions, bool validation, ValidationHandler handler)
{
    auto const layers = available_layer_names();
    // The validation layer brings its own copy of the debug-utils extension.
    auto extensions = available_extension_names();
    // Adding the name here lets plan_instance accept validation when only the layer offers debug
    // utils. Without it, the plan would fail with its "lacks" error whenever the drivers lack the
    // extension.
    if (validation && listed(layers, VALIDATION_LAYER))
        add_once(extensions, VK_EXT_DEBUG_UTILS_EXTENSION_NAME);
    auto plan = TRY(plan_instance(layers, extensions, window_extensions, validation));

    VkApplicationInfo application {};
    application.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
    application.pApplicationName = "quellix";
    application.applicationVersion = VK_MAKE_API_VERSION(0, 0, 1, 5);
    application.pEngineName = "quellix";
    application.apiVersion = VK_API_VERSION_1_3;

    // These pointer arrays borrow from plan's strings, which stay alive until vkCreateInstance has
    // returned.
    auto const layer_pointers = pointers(plan.layers);
    auto const extension_pointers = pointers(plan.extensions);
    VkInstanceCreateInfo info {};
    info.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
    info.pApplicationInfo = &application;
    info.enabledLayerCount = static_cast<uint32_t>(layer_pointers.size());
    info.ppEnabledLayerNames = layer_pointers.data();
    info.enabledExtensionCount = static_cast<uint32_t>(extension_pointers.size());
    info.ppEnabledExtensionNames = extension_pointers.data();

    // The object exists before the Vulkan instance so that its address can go into the messenger's
    // user data, which on_message reads the handler through.
    std::shared_ptr<Instance> instance(new Instance());
    instance->m_handler = std::move(handler);
    // One create-info serves twice: it is chained into instance creation and passed again below to
    // create the lasting messenger. Only warnings and errors are delivered.
    VkDebugUtilsMessengerCreateInfoEXT messenger {};
    messenger.sType = VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CREATE_INFO_EXT;
    messenger.messageSeverity
        = VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT;
    messenger.messageType = VK_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT
        | VK_DEBUG_UTILS_MESSAGE_TYPE_PERFORMANCE_BIT_EXT;
    messenger.pfnUserCallback = &Instance::on_message;
    messenger.pUserData = instance.get();
    // Hazards between frames in flight are what the validation layer is most wanted for here.
    VkValidationFeatureEnableEXT const synchronisation = VK_VALIDATION_FEATURE_ENABLE_SYNCHRONIZATION_VALIDATION_EXT;
    VkValidationFeaturesEXT features {};
    features.sType = VK_STRUCTURE_TYPE_VALIDATION_FEATURES_EXT;
    features.enabledValidationFeatureCount = 1;
    features.pEnabledValidationFeatures = &synchronisation;
    // Chained so that instance creation and destruction are validated too.
    if (plan.debug_messenger) {
        features.pNext = &messenger;
        info.pNext = &features;
    }

    // On failure, returning the error drops the last reference, and the destructor sees null
    // handles and destroys nothing.
    if (auto const result = vkCreateInstance(&info, nullptr, &instance->m_instance); result != VK_SUCCESS)
        return Unexpected(fmt::format("vkCreateInstance failed: {}", result_name(result)));
    if (plan.debug_messenger) {
        auto const create_messenger = reinterpret_cast<PFN_vkCreateDebugUtilsMessengerEXT>(
            vkGetInstanceProcAddr(instance->m_instance, "vkCreateDebugUtilsMessengerEXT"));
        // Extension functions are looked up through the instance. If the lookup or the creation
        // fails, the whole creation fails, and the destructor then destroys the instance without a
        // messenger.
        if (create_messenger == nullptr
            || create_messenger(instance->m_instance, &messenger, nullptr, &instance->m_messenger) != VK_SUCCESS)
            return Unexpected(std::string("the validation messenger could not be created"));
    }
    return instance;
}

Instance::~Instance()
{
    // The messenger belongs to the instance, so it is destroyed first.
    if (m_messenger != VK_NULL_HANDLE) {
        auto const destroy_messenger = reinterpret_cast<PFN_vkDestroyDebugUtilsMessengerEXT>(
            vkGetInstanceProcAddr(m_instance, "vkDestroyDebugUtilsMessengerEXT"));
        if (destroy_messenger != nullptr)
            destroy_messenger(m_instance, m_messenger, nullptr);
    }
    if (m_instance != VK_NULL_HANDLE)
        vkDestroyInstance(m_instance, nullptr);
}

VKAPI_ATTR VkBool32 VKAPI_CALL Instance::on_message(VkDebugUtilsMessageSeverityFlagBitsEXT severity,
    VkDebugUtilsMessageTypeFlagsEXT, VkDebugUtilsMessengerCallbackDataEXT const* data, void* user)
{
    // A null data or message is logged as an empty message rather than dereferenced.
    std::string_view const message = data != nullptr && data->pMessage != nullptr ? data->pMessage : "";
    // The severity bits grow with severity, so only the error bit reaches the error log. Warnings,
    // the only other severity asked for, go to the warn log.
    if (severity >= VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT)
        VULKAN_LOG.error("validation: {}", message);
    else
        VULKAN_LOG.warn("validation: {}", message);
    auto const* instance = static_cast<Instance const*>(user);
    if (instance != nullptr && instance->m_handler)
        instance->m_handler(message);
    // Returning false lets the Vulkan call that raised the message go on.
    return VK_FALSE;
}

}
