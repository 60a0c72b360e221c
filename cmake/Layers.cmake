# Each layer publishes only its own headers. Sources include "platform/core/X.h" from the
# top of the tree; a layer's include root, made in the build tree, holds a link to that one
# directory only, so an include of a layer the target does not link fails to compile.
function(torvane_publish_headers target scope dir)
    string(REPLACE "/" "_" root_name ${dir})
    set(root ${PROJECT_BINARY_DIR}/include/${root_name})
    cmake_path(GET dir PARENT_PATH parent)
    file(MAKE_DIRECTORY ${root}/${parent})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${dir} ${root}/${dir} SYMBOLIC)
    target_include_directories(${target} ${scope} ${root})
endfunction()

# A layer that keeps its workings to itself publishes one header of its directory: its
# users' include root holds a link to that file only (e.g. platform/proxy/LocalProxy.h).
function(torvane_publish_header target scope file)
    torvane_publish_headers(${target} ${scope} ${file}) # a link to a file is made as to a directory
endfunction()
