# The linker: mold where it is installed (scripts/bootstrap.sh installs it), else the compiler's own. The sanitized
# test programs are large, and the default linker spent about a tenth of the test build's time on them.
option(QUELLIX_MOLD "Link with mold when it is installed" ON)

if(QUELLIX_MOLD)
    include(CheckLinkerFlag)
    check_linker_flag(CXX -fuse-ld=mold QUELLIX_LINKER_MOLD)
    if(QUELLIX_LINKER_MOLD)
        add_link_options(-fuse-ld=mold)
    endif()
endif()
