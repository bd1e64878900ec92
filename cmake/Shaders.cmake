# quellix_embed_shaders(<target> <shader>...): compiles each GLSL shader to SPIR-V at build time and gives the
# target a generated header per shader, "shaders/<name>_<stage>.h" holding the words as <name>_<stage>_spirv
# (sprite.frag gives shaders/sprite_frag.h with sprite_frag_spirv).
find_program(QUELLIX_GLSLANG_VALIDATOR glslangValidator REQUIRED)

function(quellix_embed_shaders target)
    set(output_root ${CMAKE_CURRENT_BINARY_DIR}/generated)
    set(headers)
    foreach(shader ${ARGN})
        get_filename_component(shader_path ${shader} ABSOLUTE)
        get_filename_component(file_name ${shader} NAME)
        string(REPLACE "." "_" symbol ${file_name})
        set(header ${output_root}/shaders/${symbol}.h)
        add_custom_command(
            OUTPUT ${header}
            COMMAND ${CMAKE_COMMAND} -E make_directory ${output_root}/shaders
            COMMAND ${QUELLIX_GLSLANG_VALIDATOR} -V --target-env vulkan1.3 --quiet --vn ${symbol}_spirv
                -o ${header} ${shader_path}
            DEPENDS ${shader_path}
            COMMENT "Compiling shader ${file_name}"
            VERBATIM)
        list(APPEND headers ${header})
    endforeach()
    target_sources(${target} PRIVATE ${headers})
    target_include_directories(${target} PRIVATE ${output_root})
endfunction()
