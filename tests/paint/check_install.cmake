# Installs the build into PREFIX and checks the desktop integration that comes out.
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BINARY_DIR} --prefix ${PREFIX}
                RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${result}")
endif()

set(expected share/applications/tarnwick.desktop share/icons/hicolor/scalable/apps/tarnwick.svg)
foreach(size 16 24 32 48 64 128 256)
  list(APPEND expected share/icons/hicolor/${size}x${size}/apps/tarnwick.png)
endforeach()
foreach(program tarnwick tarnwick-print)
  if(EXISTS ${BINARY_DIR}/app/${program} OR EXISTS ${BINARY_DIR}/cli/${program})
    list(APPEND expected bin/${program})
  endif()
endforeach()
if(EXISTS ${BINARY_DIR}/tarnwick-render)
  list(APPEND expected libexec/tarnwick/tarnwick-render)
endif()
foreach(file ${expected})
  if(NOT EXISTS ${PREFIX}/${file})
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()

# Whole lines, searched in the raw text: the entry's separators and brackets would upset a CMake list.
file(READ ${PREFIX}/share/applications/tarnwick.desktop entry)
set(entry "\n${entry}")
foreach(line "[Desktop Entry]" "Type=Application" "Name=Tarnwick" "GenericName[zh_CN]=批量打印" "Exec=tarnwick %F"
             "Icon=tarnwick" "Categories=Office<semicolon>"
             "MimeType=application/pdf<semicolon>application/vnd.ms-xpsdocument<semicolon>application/oxps<semicolon>")
  string(REPLACE "<semicolon>" ";" line "${line}")
  string(FIND "${entry}" "\n${line}\n" found)
  if(found EQUAL -1)
    message(FATAL_ERROR "desktop entry lacks: ${line}")
  endif()
endforeach()

# What desktops require of an entry, checked by the freedesktop.org tool itself.
find_program(DESKTOP_FILE_VALIDATE desktop-file-validate REQUIRED)
execute_process(COMMAND ${DESKTOP_FILE_VALIDATE} ${PREFIX}/share/applications/tarnwick.desktop
                RESULT_VARIABLE result OUTPUT_VARIABLE report ERROR_VARIABLE report)
if(NOT result EQUAL 0 OR NOT report STREQUAL "")
  message(FATAL_ERROR "desktop-file-validate rejects the entry:\n${report}")
endif()
