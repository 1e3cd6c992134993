# Keeps the layers upright: reads every #include in the program's folders and
# every link between the folders' libraries, and fails on any that runs
# against the graph below. Headers are included from the tree's root, so the
# compiler would accept an upward include; this script is the rule.
#
#   cmake -DSOURCE_DIR=<tree> -P layers_check.cmake
#
# The graph, bottom up (a folder may always include its own files):
#   platform/model     -> (nothing)
#   platform/terminal  -> platform/model
#   platform/files     -> platform/model
#   platform/pc        -> platform/terminal, platform/files, platform/model
#   engine             -> platform/files, platform/model
#   ui                 -> engine, platform/pc, platform/files, platform/model
#   shell              -> every folder above
# Only platform/ touches the OS: outside it, an include in angle brackets must
# be a C++ standard library header (or a compiler's SIMD intrinsics header, or
# a library header of pure computation: libcrypto's digests, ISA-L's CRC and
# erasure code).
# Inside engine/, three tiers bottom up, kept the same way: a file includes
# files of its own tier or of one below, never of one above.
#   set         what a set is and how its files are laid out: names and
#               geometry, the control file, the sum file, the recovery
#               parts' format and code, SHA-256, outcomes and failures
#   machinery   the threads, the copy, the proof, the coding passes, and the
#               recovery parts as files (found, written, coded again)
#   operations  split, merge, check, repair
# A file's tier is told by its name (without its extension) against the
# patterns below, so that a room renamed within its tier stays in it; a file
# that no pattern, or more than one, takes is a fault: name it here.
# tests/ and bench/ are not layers and may include anything.
cmake_minimum_required(VERSION 3.25)

if(NOT SOURCE_DIR)
  message(FATAL_ERROR "usage: cmake -DSOURCE_DIR=<tree> -P layers_check.cmake")
endif()

set(layers platform/model platform/terminal platform/files platform/pc engine ui shell)
set(below_platform/model "")
set(below_platform/terminal platform/model)
set(below_platform/files platform/model)
set(below_platform/pc platform/terminal platform/files platform/model)
set(below_engine platform/files platform/model)
set(below_ui engine platform/pc platform/files platform/model)
set(below_shell ui engine platform/pc platform/terminal platform/files platform/model)

# Standard headers that still reach the OS: signal handlers belong to platform/.
set(os_standard_headers csignal)
set(intrinsics_header_regex "^[a-z0-9]*intrin\\.h$")
set(computation_headers openssl/evp.h openssl/sha.h isa-l/crc.h isa-l/erasure_code.h)

# The tiers of engine/, bottom up, each a table of the names (or patterns of
# names) of its files.
set(engine_tiers set machinery operations)
set(tier_set set_layout set_lock control_file sum_file part_files sha256 outcome failures
    "recovery_(code|format)")
set(tier_machinery crew "split_(crew|copy|slice)" part_proof rebuild_sink output_writers
    set_judgement
    stripe_ranges "recovery_(pass|files)")
set(tier_operations split "split_(steps|stream)" merge "merge_[a-z_]+" set_check repair)
foreach(tier IN LISTS engine_tiers)
  list(JOIN tier_${tier} "|" names)
  set(tier_${tier}_regex "^(${names})$")
endforeach()

# The tier of a file of engine/ ("" when no pattern takes it, "?" when more than one does).
function(tier_of path out)
  get_filename_component(stem "${path}" NAME_WE)
  set(found "")
  foreach(tier IN LISTS engine_tiers)
    if(stem MATCHES "${tier_${tier}_regex}")
      if(found STREQUAL "")
        set(found ${tier})
      else()
        set(found "?")
      endif()
    endif()
  endforeach()
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

# The layer a path belongs to (its folder, or platform/<folder>), or "".
function(layer_of path out)
  set(found "")
  foreach(layer IN LISTS layers)
    string(LENGTH "${layer}/" length)
    string(SUBSTRING "${path}" 0 ${length} head)
    if(head STREQUAL "${layer}/")
      set(found ${layer})
    endif()
  endforeach()
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

set(fault_count 0)
function(fault text)
  message(NOTICE "${text}")
  math(EXPR count "${fault_count} + 1")
  set(fault_count ${count} PARENT_SCOPE)
endfunction()

file(GLOB_RECURSE sources RELATIVE "${SOURCE_DIR}"
  "${SOURCE_DIR}/platform/*.h" "${SOURCE_DIR}/platform/*.cpp"
  "${SOURCE_DIR}/engine/*.h" "${SOURCE_DIR}/engine/*.cpp"
  "${SOURCE_DIR}/ui/*.h" "${SOURCE_DIR}/ui/*.cpp"
  "${SOURCE_DIR}/shell/*.h" "${SOURCE_DIR}/shell/*.cpp")
list(SORT sources)
list(LENGTH sources source_count)
if(source_count EQUAL 0)
  message(FATAL_ERROR "no sources under ${SOURCE_DIR}")
endif()

set(include_count 0)
foreach(source IN LISTS sources)
  layer_of("${source}" own)
  if(own STREQUAL "")
    fault("${source}: outside every layer (platform/ keeps its files in model, terminal, files, pc)")
    continue()
  endif()
  set(own_tier "")
  if(own STREQUAL "engine")
    tier_of("${source}" own_tier)
    if(own_tier STREQUAL "")
      fault("${source}: in no tier of engine/ (give its name a tier in tests/layers/layers_check.cmake)")
    elseif(own_tier STREQUAL "?")
      fault("${source}: in more than one tier of engine/ (tests/layers/layers_check.cmake)")
    endif()
  endif()
  file(STRINGS "${SOURCE_DIR}/${source}" lines REGEX "^[ \t]*#[ \t]*include")
  foreach(line IN LISTS lines)
    math(EXPR include_count "${include_count} + 1")
    if(line MATCHES "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\"")
      set(header "${CMAKE_MATCH_1}")
      layer_of("${header}" target)
      if(target STREQUAL "")
        fault("${source}: #include \"${header}\" is not a header of the tree named from its root")
      elseif(NOT EXISTS "${SOURCE_DIR}/${header}")
        fault("${source}: #include \"${header}\" names no file")
      elseif(NOT target STREQUAL own AND NOT target IN_LIST below_${own})
        string(REPLACE ";" ", " may "${below_${own}}")
        fault("${source}: #include \"${header}\" runs from ${own} up to ${target} (${own} may include ${may})")
      elseif(target STREQUAL "engine" AND own STREQUAL "engine")
        tier_of("${header}" to_tier)
        list(FIND engine_tiers "${own_tier}" from_rank)
        list(FIND engine_tiers "${to_tier}" to_rank)
        if(from_rank GREATER_EQUAL 0 AND to_rank GREATER from_rank)
          fault("${source}: #include \"${header}\" runs from engine's ${own_tier} tier up to its ${to_tier} tier")
        endif()
      endif()
    elseif(line MATCHES "^[ \t]*#[ \t]*include[ \t]*<([^>]+)>")
      set(header "${CMAKE_MATCH_1}")
      string(SUBSTRING "${own}" 0 9 head)
      if(NOT head STREQUAL "platform/")
        if(header MATCHES "${intrinsics_header_regex}")
          # The compiler's own vector instructions, no OS.
        elseif(header IN_LIST computation_headers)
          # Arithmetic over bytes in memory, no OS.
        elseif(header MATCHES "[./]" OR header IN_LIST os_standard_headers)
          fault("${source}: #include <${header}> reaches the OS; only platform/ may")
        endif()
      endif()
    else()
      fault("${source}: an #include this check cannot read: ${line}")
    endif()
  endforeach()
endforeach()

# The libraries: each folder's CMakeLists.txt links only the libraries of the
# folders below it. A library is named for its folder (zolt_platform_files for
# platform/files); a library declared in a folder belongs to that folder.
set(library_layers "")
foreach(layer IN LISTS layers)
  file(READ "${SOURCE_DIR}/${layer}/CMakeLists.txt" text)
  string(REGEX MATCHALL "add_library\\([ \t\n]*zolt_[a-z_]+" declared "${text}")
  foreach(item IN LISTS declared)
    string(REGEX REPLACE "add_library\\([ \t\n]*" "" name "${item}")
    set(layer_of_${name} ${layer})
    list(APPEND library_layers ${name})
  endforeach()
endforeach()
foreach(layer IN LISTS layers)
  file(READ "${SOURCE_DIR}/${layer}/CMakeLists.txt" text)
  string(REGEX MATCHALL "target_link_libraries\\([^)]*\\)" links "${text}")
  foreach(link IN LISTS links)
    string(REGEX MATCHALL "zolt_[a-z_]+" names "${link}")
    list(POP_FRONT names target)
    foreach(name IN LISTS names)
      if(NOT DEFINED layer_of_${name})
        continue()
      endif()
      set(to ${layer_of_${name}})
      if(NOT to STREQUAL layer AND NOT to IN_LIST below_${layer})
        fault("${layer}/CMakeLists.txt: ${target} links ${name}, from ${layer} up to ${to}")
      endif()
    endforeach()
  endforeach()
endforeach()

if(fault_count GREATER 0)
  message(FATAL_ERROR "against the layers: ${fault_count} (includes and links above)")
endif()
message(STATUS "layers kept: ${include_count} includes in ${source_count} files, engine/ in its tiers")
