# Fails when a file under SOURCE_DIR includes a folder it may not see.
#
# Layers, bottom up; a folder sees its own layer's folders and the layers
# below it. Feature libraries see only the features they are listed with, so
# that no two of them depend on each other.
#   cmake -DSOURCE_DIR=<src> -P check_layers.cmake

cmake_minimum_required(VERSION 3.25)

set(LAYERS support platform services features commands app)
set(LAYER_support support)
set(LAYER_platform platform)
set(LAYER_services services)
set(LAYER_commands commands)
set(LAYER_app app)

# Each feature with the features it uses.
set(FEATURE_core_json_files "")
set(FEATURE_core_updates required_files install_files core_json_files)
set(FEATURE_files_from_zip "")
set(FEATURE_firmware "")
set(FEATURE_install_files turbo_downloads required_files)
set(FEATURE_install_zip core_json_files)
set(FEATURE_instance_packager "")
set(FEATURE_mister_saves_sync "")
set(FEATURE_news_feed "")
set(FEATURE_palettes "")
set(FEATURE_platforms "")
set(FEATURE_plugins "")
set(FEATURE_required_files core_json_files root_files)
set(FEATURE_root_files files_from_zip)
set(FEATURE_save_sync_session mister_saves_sync)
set(FEATURE_saves_zip "")
set(FEATURE_turbo_downloads "")
set(LAYER_features core_json_files core_updates files_from_zip firmware install_files install_zip
  instance_packager mister_saves_sync news_feed palettes platforms plugins required_files root_files
  save_sync_session saves_zip turbo_downloads)

# Window-system headers: the platform layer alone includes them (the plug-in
# host also runs JavaScriptCore, without any window).
set(WINDOW_HEADERS "gtk/|gdk/|webkit2/|webkit/|glib|gio/|libsecret/|JavaScriptCore/|jsc/")
set(WINDOW_HEADER_FOLDERS platform plugins)

if(NOT SOURCE_DIR)
  message(FATAL_ERROR "check_layers: SOURCE_DIR is not set")
endif()

function(layer_of folder out)
  set(found "")
  set(rank 0)
  foreach(layer ${LAYERS})
    if(folder IN_LIST LAYER_${layer})
      set(found ${rank})
    endif()
    math(EXPR rank "${rank} + 1")
  endforeach()
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

set(failures "")
file(GLOB_RECURSE files RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/*.h ${SOURCE_DIR}/*.cpp)
list(SORT files)
foreach(file ${files})
  string(REGEX MATCH "^[^/]+" from ${file})
  layer_of(${from} from_rank)
  if(from_rank STREQUAL "")
    list(APPEND failures "${file}: the folder ${from} is in no layer (add it to cmake/check_layers.cmake)")
    continue()
  endif()
  file(STRINGS ${SOURCE_DIR}/${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
  foreach(line ${includes})
    if(line MATCHES "include[ \t]*<(${WINDOW_HEADERS})" AND NOT from IN_LIST WINDOW_HEADER_FOLDERS)
      list(APPEND failures "${file}: includes a window-system header outside the platform layer: ${line}")
      continue()
    endif()
    if(NOT line MATCHES "include[ \t]*\"([^/\"]+)/")
      continue()
    endif()
    set(to ${CMAKE_MATCH_1})
    if(to STREQUAL from)
      continue()
    endif()
    layer_of(${to} to_rank)
    if(to_rank STREQUAL "")
      continue()  # not one of our folders
    endif()
    if(to_rank GREATER from_rank)
      list(APPEND failures "${file}: ${from} may not include ${to}, a layer above it: ${line}")
    elseif(to_rank EQUAL from_rank AND DEFINED FEATURE_${from} AND NOT to IN_LIST FEATURE_${from})
      list(APPEND failures "${file}: the feature ${from} does not use ${to} (list it in cmake/check_layers.cmake): ${line}")
    endif()
  endforeach()
endforeach()

if(failures)
  list(JOIN failures "\n  " text)
  message(FATAL_ERROR "Includes that break the layering:\n  ${text}")
endif()
