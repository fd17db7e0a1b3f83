# Installs the build into PREFIX and checks the desktop integration that comes out.
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BINARY_DIR} --prefix ${PREFIX}
                RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${result}")
endif()

set(entry_file share/applications/${DESKTOP_ID}.desktop)
set(metainfo_file share/metainfo/${DESKTOP_ID}.metainfo.xml)
set(expected ${entry_file} ${metainfo_file} share/icons/hicolor/scalable/apps/${DESKTOP_ID}.svg
             share/man/man1/tarnwick.1 share/man/man1/tarnwick-print.1)
foreach(size 16 24 32 48 64 128 256)
  list(APPEND expected share/icons/hicolor/${size}x${size}/apps/${DESKTOP_ID}.png)
endforeach()
foreach(program tarnwick tarnwick-print)
  if(EXISTS ${BINARY_DIR}/app/${program} OR EXISTS ${BINARY_DIR}/cli/${program})
    list(APPEND expected bin/${program})
  endif()
endforeach()
if(EXISTS ${BINARY_DIR}/tarnwick-render)
  list(APPEND expected libexec/tarnwick/tarnwick-render)
endif()
list(APPEND expected lib/systemd/user/tarnwick-watch@.service)
foreach(file ${expected})
  if(NOT EXISTS ${PREFIX}/${file})
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()

# Whole lines, searched in the raw text: the entry's separators and brackets would upset a CMake list.
file(READ ${PREFIX}/${entry_file} entry)
set(entry "\n${entry}")
foreach(line "[Desktop Entry]" "Type=Application" "Name=Tarnwick" "GenericName[zh_CN]=批量打印" "Exec=tarnwick %F"
             "Icon=${DESKTOP_ID}" "Categories=Office<semicolon>" "Keywords=print<semicolon>batch<semicolon>printer<semicolon>PDF<semicolon>XPS<semicolon>OpenXPS<semicolon>CUPS<semicolon>"
             "Keywords[zh_CN]=打印<semicolon>批量打印<semicolon>打印机<semicolon>文档<semicolon>PDF<semicolon>XPS<semicolon>"
             "MimeType=application/pdf<semicolon>application/vnd.ms-xpsdocument<semicolon>application/oxps<semicolon>")
  string(REPLACE "<semicolon>" ";" line "${line}")
  string(FIND "${entry}" "\n${line}\n" found)
  if(found EQUAL -1)
    message(FATAL_ERROR "desktop entry lacks: ${line}")
  endif()
endforeach()

# The service unit starts the installed program on its instance's folder.
file(READ ${PREFIX}/lib/systemd/user/tarnwick-watch@.service unit)
string(FIND "${unit}" "\nExecStart=${PREFIX}/bin/tarnwick-print --watch /%I\n" found)
if(found EQUAL -1)
  message(FATAL_ERROR "service unit does not start the installed tarnwick-print: ${unit}")
endif()

# What desktops require of an entry, checked by the freedesktop.org tool itself.
find_program(DESKTOP_FILE_VALIDATE desktop-file-validate REQUIRED)
execute_process(COMMAND ${DESKTOP_FILE_VALIDATE} ${PREFIX}/${entry_file}
                RESULT_VARIABLE result OUTPUT_VARIABLE report ERROR_VARIABLE report)
if(NOT result EQUAL 0 OR NOT report STREQUAL "")
  message(FATAL_ERROR "desktop-file-validate rejects the entry:\n${report}")
endif()

# The metainfo names the entry it launches and validates as software centres read it.
file(READ ${PREFIX}/${metainfo_file} metainfo)
string(FIND "${metainfo}" "<launchable type=\"desktop-id\">${DESKTOP_ID}.desktop</launchable>" found)
if(found EQUAL -1)
  message(FATAL_ERROR "the metainfo does not launch ${DESKTOP_ID}.desktop")
endif()
find_program(APPSTREAMCLI appstreamcli REQUIRED)
execute_process(COMMAND ${APPSTREAMCLI} validate --no-net --pedantic ${PREFIX}/${metainfo_file}
                RESULT_VARIABLE result OUTPUT_VARIABLE report ERROR_VARIABLE report)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "appstreamcli rejects the metainfo:\n${report}")
endif()
