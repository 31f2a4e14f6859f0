# Fails when a file under ROOT (the src folder) includes a header of a folder its own folder may
# not depend on. Each folder is its own library; the arrows below are the links between them, so
# an include against an arrow would build only by accident of a shared include path.
#   cmake -DROOT=<src> -P include_arrows.cmake
# A file belongs to the longest folder below that starts its path; "ui" alone is the interface's
# shared services, ui/main_window the composition root. Includes of a file's own folder without a
# path ("x.h") and of outside libraries (<...>) are not checked.
cmake_minimum_required(VERSION 3.25)
if(NOT ROOT OR NOT IS_ABSOLUTE "${ROOT}")
  message(FATAL_ERROR "include_arrows: ROOT (the src folder, an absolute path) is not set")
endif()

set(AUDIO_FOR_UI audio/roles audio/dsp audio/media audio/taps audio/speech)
set(UI_BASE core platform ui ${AUDIO_FOR_UI})
# folder -> the folders it may include
set(ARROWS_core core)
set(ARROWS_midi core midi)
set(ARROWS_platform core platform)
set(ARROWS_audio/dsp core audio/dsp)
set(ARROWS_audio/media core audio/dsp audio/media)
set(ARROWS_audio/devices core audio/devices)
set(ARROWS_audio/roles core audio/dsp audio/roles)
set(ARROWS_audio/engine core audio/dsp audio/media audio/devices audio/roles audio/engine)
set(ARROWS_audio/taps core audio/dsp audio/roles audio/taps)
set(ARROWS_audio/speech core audio/dsp audio/speech)
set(ARROWS_ui ${UI_BASE})
set(ARROWS_ui/commands ${UI_BASE} ui/commands)
set(ARROWS_ui/panels ${UI_BASE} ui/commands ui/panels)
set(ARROWS_ui/dialogs ${UI_BASE} ui/commands ui/panels ui/dialogs audio/devices)
set(ARROWS_ui/controllers ${UI_BASE} ui/commands ui/panels ui/dialogs ui/controllers midi
    audio/devices)
set(ARROWS_ui/capabilities ${UI_BASE} ui/commands ui/panels ui/dialogs ui/controllers
    ui/capabilities midi audio/devices)
# The window builds every part of the interface, from the engine's roles only.
set(ARROWS_ui/main_window ${UI_BASE} ui/commands ui/panels ui/dialogs ui/controllers
    ui/capabilities ui/main_window midi)
# The program's start builds the engine itself.
set(ARROWS_app core midi platform audio/dsp audio/media audio/devices audio/roles audio/engine
    audio/taps audio/speech ui ui/commands ui/panels ui/dialogs ui/controllers ui/capabilities
    ui/main_window app)
set(FOLDERS
    audio/dsp audio/media audio/devices audio/roles audio/engine audio/taps audio/speech
    ui/commands ui/panels ui/dialogs ui/controllers ui/capabilities ui/main_window
    core midi platform app ui)

# The folder a path (relative to ROOT) belongs to, or "" when none.
function(folder_of path out)
  foreach(folder IN LISTS FOLDERS)
    string(LENGTH "${folder}" length)
    string(LENGTH "${path}" path_length)
    if(path_length LESS_EQUAL length)
      continue()
    endif()
    string(SUBSTRING "${path}" 0 ${length} head)
    string(SUBSTRING "${path}" ${length} 1 next)
    if(head STREQUAL folder AND (next STREQUAL "/" OR next STREQUAL "." OR next STREQUAL "_"))
      # "ui/main_window.h" and "ui/main_window.cpp" are the root; "ui/x.h" the shared services.
      if(folder STREQUAL "ui/main_window" AND NOT next STREQUAL ".")
        continue()
      endif()
      set(${out} "${folder}" PARENT_SCOPE)
      return()
    endif()
  endforeach()
  set(${out} "" PARENT_SCOPE)
endfunction()

file(GLOB_RECURSE sources RELATIVE "${ROOT}" "${ROOT}/*.h" "${ROOT}/*.cpp")
list(SORT sources)
set(against "")
set(checked 0)
foreach(source IN LISTS sources)
  folder_of("${source}" own)
  if(own STREQUAL "")
    continue()
  endif()
  math(EXPR checked "${checked} + 1")
  file(STRINGS "${ROOT}/${source}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]+/[^\"]+\"")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*$" "\\1" header "${line}")
    folder_of("${header}" theirs)
    if(theirs STREQUAL "" OR NOT EXISTS "${ROOT}/${header}")
      continue()
    endif()
    if(NOT theirs IN_LIST ARROWS_${own})
      list(APPEND against "${source} includes ${header} (${own} may not depend on ${theirs})")
    endif()
  endforeach()
endforeach()

if(against)
  list(LENGTH against count)
  list(JOIN against "\n  " lines)
  message(FATAL_ERROR "Includes against the folder arrows (${count}):\n  ${lines}")
endif()
message(STATUS "Include arrows: ${checked} files, every include with the arrows")
