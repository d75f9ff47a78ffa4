# The layers of src/, from the bottom up. src/ is flat and a quoted include always finds its own
# directory, so the compiler cannot keep a layer from including one above it: this check does,
# at configure time and again at build time whenever a file in src/ changes. A file belongs to the
# first layer whose pattern matches its name; a file that matches none fails the check too.
#
#   layer     files                                     what it holds
#   run       run, run_*                                what every run shares: stopping, tuning,
#                                                       memory, freeing later, the plan of joins
#   records   RNA, RNA_*                                the records, their pieces, the bound on one
#   filter    filter, filter_*                          the duplicates of a record
#   search    depthFirst, depthFirst_*                  the exhaustive search
#   index     index*                                    the index-first engine
#   driver    main_DRIVER                               one request, from targets to answers
#   bindings  main, main_*, api                         the two Python modules (alone with pybind11)
set(MOTIFLOOM_LAYERS run records filter search index driver bindings)
set(MOTIFLOOM_LAYER_run "^run(_[A-Za-z0-9]+)?[.](h|cpp)$")
set(MOTIFLOOM_LAYER_records "^RNA(_[A-Za-z0-9]+)?[.](h|cpp)$")
set(MOTIFLOOM_LAYER_filter "^filter(_[A-Za-z0-9]+)?[.](h|cpp)$")
set(MOTIFLOOM_LAYER_search "^depthFirst(_[A-Za-z0-9]+)?[.](h|cpp)$")
set(MOTIFLOOM_LAYER_index "^index")
set(MOTIFLOOM_LAYER_driver "^main_DRIVER[.](h|cpp)$")
set(MOTIFLOOM_LAYER_bindings "^(main|main_[A-Za-z0-9]+|api)[.](h|cpp)$")

# Sets `out` to the rank of the layer `name` belongs to (0 at the bottom), or -1.
function(motifloom_layer_rank name out)
  set(rank 0)
  foreach(layer IN LISTS MOTIFLOOM_LAYERS)
    if(name MATCHES "${MOTIFLOOM_LAYER_${layer}}")
      set(${out} ${rank} PARENT_SCOPE)
      return()
    endif()
    math(EXPR rank "${rank} + 1")
  endforeach()
  set(${out} -1 PARENT_SCOPE)
endfunction()

# Fails with one line per fault when a file of `src_dir` includes a header of a layer above its
# own, belongs to no layer, or includes pybind11 outside the bindings.
function(motifloom_check_layers src_dir)
  file(GLOB files RELATIVE "${src_dir}" "${src_dir}/*.h" "${src_dir}/*.cpp")
  list(SORT files)
  list(FIND MOTIFLOOM_LAYERS bindings bindings_rank)
  set(faults "")
  foreach(file IN LISTS files)
    motifloom_layer_rank("${file}" rank)
    if(rank EQUAL -1)
      string(APPEND faults "\n  src/${file} belongs to no layer: name it after its layer's family")
      continue()
    endif()
    list(GET MOTIFLOOM_LAYERS ${rank} layer)
    file(STRINGS "${src_dir}/${file}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
    foreach(line IN LISTS includes)
      if(line MATCHES "<pybind11/" AND rank LESS bindings_rank)
        string(APPEND faults "\n  src/${file} (${layer}) includes pybind11: only the bindings may")
      elseif(line MATCHES "\"([^\"]+)\"" AND EXISTS "${src_dir}/${CMAKE_MATCH_1}")
        set(header "${CMAKE_MATCH_1}")
        motifloom_layer_rank("${header}" header_rank)
        if(header_rank GREATER rank)
          list(GET MOTIFLOOM_LAYERS ${header_rank} header_layer)
          string(APPEND faults
                 "\n  src/${file} (layer ${layer}) includes \"${header}\" (layer ${header_layer}, above it)")
        endif()
      endif()
    endforeach()
  endforeach()
  if(faults)
    message(FATAL_ERROR "An include runs back up the layers (bottom up: ${MOTIFLOOM_LAYERS}; "
                        "see cmake/MotifloomLayers.cmake):${faults}")
  endif()
endfunction()

# As a script (cmake -DSRC_DIR=... -DSTAMP=... -P this file), the build's re-check after an edit.
if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  motifloom_check_layers("${SRC_DIR}")
  file(TOUCH "${STAMP}")
endif()
