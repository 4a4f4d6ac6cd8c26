# The Windows build: lanterna.scr from the saver, its settings, Lumen and the
# screen-saver library, against the system's own libraries. The layer's other
# folders stand in for Windows itself and are not part of it.
#
# LANTERNA_DIALOG_RC: the native lanterna-dialog-rc (tools/), which writes the
# resource script from the dialog's one template table.
set(LANTERNA_DIALOG_RC "" CACHE FILEPATH "the native lanterna-dialog-rc program")
if(NOT LANTERNA_DIALOG_RC)
  message(FATAL_ERROR "LANTERNA_DIALOG_RC must name the native lanterna-dialog-rc (scripts/build-windows builds it)")
endif()

set(windows_src)
foreach(dir saver lumen pattern render platform/scrnsave)
  file(GLOB found CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cpp)
  list(APPEND windows_src ${found})
endforeach()
# The kernel layer's file calls over the system's own (the rest of the layer
# is Windows itself), and the settings without the dialog table, which the
# resource script carries instead.
file(GLOB kernel_files_windows CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/platform/kernel/*_windows.cpp)
list(APPEND kernel_files_windows ${CMAKE_SOURCE_DIR}/platform/kernel/kernel_file_problem.cpp
  ${CMAKE_SOURCE_DIR}/platform/kernel/kernel_replace_whole.cpp)
list(APPEND windows_src ${kernel_files_windows} ${CMAKE_SOURCE_DIR}/program/program_windows.cpp ${CMAKE_SOURCE_DIR}/platform/kbgm/kbgm_player.cpp
  ${CMAKE_SOURCE_DIR}/settings/settings_dialog.cpp ${CMAKE_SOURCE_DIR}/settings/settings_file.cpp
  ${CMAKE_SOURCE_DIR}/settings/settings_override.cpp)
# The music: our own sequencer over our own MIDI file reader, on winmm's MIDI
# mapper; the recording port and the program's hooks for the wine test. The
# player of no music (kbgm_none.cpp) is left out: nothing here chooses it, and
# the sequencer's open fails by itself where there is no MIDI device.
foreach(file platform/kbgm/kbgm_midi_file.cpp platform/kbgm/kbgm_sequence.cpp platform/kbgm/kbgm_midi_port.cpp
    platform/kbgm/kbgm_winmm_windows.cpp platform/kbgm/kbgm_midi_record.cpp program/program_music_windows.cpp)
  list(APPEND windows_src ${CMAKE_SOURCE_DIR}/${file})
endforeach()

set(rc ${CMAKE_BINARY_DIR}/lanterna.rc)
add_custom_command(OUTPUT ${rc}
  COMMAND ${LANTERNA_DIALOG_RC} ${rc} ${PROJECT_VERSION}
  DEPENDS ${LANTERNA_DIALOG_RC}
  COMMENT "Writing the resource script from the dialog's template table")

add_executable(lanterna_scr WIN32 ${windows_src} ${rc})
set_target_properties(lanterna_scr PROPERTIES OUTPUT_NAME lanterna SUFFIX .scr)
target_include_directories(lanterna_scr PRIVATE ${CMAKE_SOURCE_DIR})
# Statically linked: the .scr is one file that runs wherever it is copied.
target_link_options(lanterna_scr PRIVATE -static -static-libgcc -static-libstdc++)
target_link_libraries(lanterna_scr PRIVATE ddraw gdi32 user32 comctl32 comdlg32 winmm)

# For the wine test: a window the saver's preview (/p) runs inside.
add_executable(lanterna-preview-host ${CMAKE_SOURCE_DIR}/tests/program_windows/windows/preview_host.cpp)
target_link_options(lanterna-preview-host PRIVATE -static -static-libgcc -static-libstdc++)

# For the wine test: the layer's file calls on real files of a Windows disk.
add_executable(lanterna-file-check ${CMAKE_SOURCE_DIR}/tests/program_windows/windows/file_layer_check.cpp
  ${kernel_files_windows})
target_include_directories(lanterna-file-check PRIVATE ${CMAKE_SOURCE_DIR})
target_link_options(lanterna-file-check PRIVATE -static -static-libgcc -static-libstdc++)
