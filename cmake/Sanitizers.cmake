# Sanitizer flags apply to every target when the matching option is on.
if(QUELLIX_SANITIZE AND QUELLIX_SANITIZE_THREAD)
    message(FATAL_ERROR "QUELLIX_SANITIZE and QUELLIX_SANITIZE_THREAD cannot be combined")
endif()

if(QUELLIX_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
endif()

if(QUELLIX_SANITIZE_THREAD)
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
endif()
