# What a target's users may include. Each folder's headers are included as "folder/header.h";
# the include directory that a target exports is a folder of the build tree that holds one link,
# to its own source folder, so that a header of any other folder is not found unless the target
# uses that folder's target too. This is how the layering of the folders is kept by the build.

# velmo_export_folder(TARGET): TARGET's users (and TARGET itself) include its folder's headers.
function(velmo_export_folder target)
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  set(root ${PROJECT_BINARY_DIR}/folders/${folder})
  get_filename_component(parent ${root}/${folder} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${root}/${folder} SYMBOLIC)
  get_target_property(type ${target} TYPE)
  set(scope PUBLIC)
  if(type STREQUAL "INTERFACE_LIBRARY")
    set(scope INTERFACE)
  endif()
  target_include_directories(${target} ${scope} $<BUILD_INTERFACE:${root}>)
endfunction()

# velmo_use_headers(TARGET SCOPE OTHER...): TARGET includes the headers of each OTHER without
# linking its code, for the calls that are resolved when a program is linked.
function(velmo_use_headers target scope)
  foreach(other IN LISTS ARGN)
    target_include_directories(${target} ${scope}
                               $<TARGET_PROPERTY:${other},INTERFACE_INCLUDE_DIRECTORIES>)
  endforeach()
endfunction()

# velmo_export_headers(TARGET HEADER...): TARGET's users include only these headers of its folder
# (a header may lie in a subfolder of it: "bus/names.h"), its public face; TARGET itself includes
# the whole folder.
function(velmo_export_headers target)
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  set(root ${PROJECT_BINARY_DIR}/headers/${target})
  foreach(header IN LISTS ARGN)
    get_filename_component(subfolder ${root}/${folder}/${header} DIRECTORY)
    file(MAKE_DIRECTORY ${subfolder})
    file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR}/${header} ${root}/${folder}/${header} SYMBOLIC)
  endforeach()
  # clang-tidy reads a header's naming rule from the folder it is found in.
  if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/.clang-tidy)
    file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR}/.clang-tidy ${root}/${folder}/.clang-tidy SYMBOLIC)
  endif()
  target_include_directories(${target} INTERFACE $<BUILD_INTERFACE:${root}>)
  set(whole ${PROJECT_BINARY_DIR}/folders/${folder})
  get_filename_component(parent ${whole}/${folder} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${whole}/${folder} SYMBOLIC)
  target_include_directories(${target} PRIVATE ${whole})
endfunction()
