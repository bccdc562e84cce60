# Lists every include of a folder of src/ that the including folder may not use, every
# include of a system header where only base/ and platform/ may talk to the system, and every
# header that pulls in the whole JSON library, and every Qt header outside a ui/ folder where
# only the views may use Qt, and fails when there is one. Run by the build (see
# brisklet_check_includes):
#   cmake -DFOLDER=dir -DALLOWED=a,b -DKNOWN=a,b,c -DSYSTEM_HEADERS=allowed|forbidden
#         -DQT_HEADERS=allowed|ui_only -P CheckIncludes.cmake
#   (ALLOWED and KNOWN comma-separated)
cmake_minimum_required(VERSION 3.25)
string(REPLACE "," ";" ALLOWED "${ALLOWED}")
string(REPLACE "," ";" KNOWN "${KNOWN}")

# The POSIX, Linux and display-server headers. The C++ library's own headers (<cerrno>,
# <csignal>, <filesystem>, ...) and the libraries the subsystems use are not among them.
set(system_headers unistd.h fcntl.h signal.h poll.h dirent.h pwd.h grp.h dlfcn.h spawn.h termios.h pthread.h
    sched.h syslog.h netdb.h ifaddrs.h semaphore.h mqueue.h wordexp.h glob.h)
set(system_folders sys linux asm netinet arpa net xcb X11 dbus systemd)

# Headers name the JSON type through <nlohmann/json_fwd.hpp>, so that only the files that read
# or write JSON compile the whole library; these headers exist to carry it to such files.
set(json_headers base/JsonReading.h base/DefaultsJson.h settings/PreferenceDocuments.h)

file(GLOB_RECURSE sources ${FOLDER}/*.cpp ${FOLDER}/*.h)
set(problems)
set(system_problems)
set(json_problems)
set(qt_problems)
foreach(source ${sources})
  file(RELATIVE_PATH shown ${FOLDER}/.. ${source})
  file(RELATIVE_PATH inside ${FOLDER} ${source})
  set(qt_forbidden FALSE)
  if(QT_HEADERS STREQUAL "ui_only" AND NOT inside MATCHES "(^|/)ui/")
    set(qt_forbidden TRUE)
  endif()
  file(STRINGS ${source} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
  foreach(line ${lines})
    if(source MATCHES "\\.h$" AND line MATCHES "<nlohmann/json\\.hpp>" AND NOT shown IN_LIST json_headers)
      list(APPEND json_problems "  ${shown}")
    endif()
    # Qt's headers: <QWidget>, <QtGlobal>, <QtCore/QString>.
    if(qt_forbidden AND line MATCHES "^[ \t]*#[ \t]*include[ \t]*<(Q[A-Za-z0-9_]*|Qt[A-Za-z0-9]*/[^>]+)>")
      list(APPEND qt_problems "  ${shown} includes <${CMAKE_MATCH_1}>")
    endif()
    if(line MATCHES "^[ \t]*#[ \t]*include[ \t]*\"([A-Za-z_]+)/")
      set(folder ${CMAKE_MATCH_1})
      if(folder IN_LIST KNOWN AND NOT folder IN_LIST ALLOWED)
        list(APPEND problems "  ${shown} includes ${folder}/, which its CMakeLists.txt does not name")
      endif()
    elseif(SYSTEM_HEADERS STREQUAL "forbidden" AND line MATCHES "^[ \t]*#[ \t]*include[ \t]*<([^>]+)>")
      set(header ${CMAKE_MATCH_1})
      string(REGEX REPLACE "/.*$" "" top "${header}")
      if(header IN_LIST system_headers OR (NOT top STREQUAL header AND top IN_LIST system_folders))
        list(APPEND system_problems "  ${shown} includes <${header}>")
      endif()
    endif()
  endforeach()
endforeach()
set(text)
if(problems)
  list(JOIN problems "\n" listed)
  string(APPEND text "An include crosses to a subsystem the dependency list leaves out:\n${listed}\n")
endif()
if(system_problems)
  list(JOIN system_problems "\n" listed)
  string(APPEND text "A system header is included outside base/ and platform/ (reach the system through a "
                     "function of base/ or an interface of platform/):\n${listed}\n")
endif()
if(json_problems)
  list(JOIN json_problems "\n" listed)
  string(APPEND text "A header includes <nlohmann/json.hpp> (name the type through <nlohmann/json_fwd.hpp> "
                     "and keep the JSON code in a .cpp file):\n${listed}\n")
endif()
if(qt_problems)
  list(JOIN qt_problems "\n" listed)
  string(APPEND text "A Qt header is included outside a ui/ folder (only the views in ui/ and platform/ use Qt; "
                     "move the Qt code into the folder's ui/ or behind an interface of platform/):\n${listed}\n")
endif()
if(text)
  message(FATAL_ERROR "${text}")
endif()
