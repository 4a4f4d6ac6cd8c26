# Installs the shipped data into share/lanterna under the prefix. When that
# folder is the saver's own (the Windows directory, where the user's picture,
# tune and archive live: ~/.local/share/lanterna for --prefix ~/.local), no
# file there is ever overwritten: a name already taken, in any case (the
# saver finds its files without regard to case), keeps what is there, and
# the shipped file goes in beside it as NAME.shipped (unless the two are the
# same bytes). Files kept are the user's, so the install manifest does not
# list them.
#
# Set by the caller: LANTERNA_DATA_SOURCE, the built share/lanterna.

set(destination "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/share/lanterna")

# The saver's own folder, found as the programs find it.
set(own "")
if(NOT "$ENV{LANTERNA_WINDIR}" STREQUAL "")
  set(own "$ENV{LANTERNA_WINDIR}")
elseif("$ENV{XDG_DATA_HOME}" MATCHES "^/")
  set(own "$ENV{XDG_DATA_HOME}/lanterna")
elseif("$ENV{HOME}" MATCHES "^/")
  set(own "$ENV{HOME}/.local/share/lanterna")
endif()

set(shared FALSE)
if(NOT own STREQUAL "" AND IS_DIRECTORY "${own}" AND IS_DIRECTORY "${destination}")
  file(REAL_PATH "${own}" ownReal)
  file(REAL_PATH "${destination}" destinationReal)
  if(ownReal STREQUAL destinationReal)
    set(shared TRUE)
  endif()
endif()

# file(INSTALL) puts DESTDIR before its destination itself, so it is given
# the folder without it (a package's staging install sets DESTDIR).
function(without_destdir path out)
  string(LENGTH "$ENV{DESTDIR}" skip)
  string(SUBSTRING "${path}" ${skip} -1 rest)
  set(${out} "${rest}" PARENT_SCOPE)
endfunction()

# The shipped `name` (a FILE or a DIRECTORY) goes in as NAME.shipped beside
# the entry `taken` that keeps its name.
function(install_aside source target name taken type)
  without_destdir("${target}" into)
  file(INSTALL DESTINATION "${into}" TYPE ${type} FILES "${source}/${name}" RENAME "${name}.shipped")
  message(STATUS "Kept: ${target}/${taken} (the saver's own folder: yours stays; "
                 "the shipped one is ${name}.shipped beside it)")
endfunction()

# Installs the shipped entries of `source` into `target`, folders (the
# translations' locale/) entry by entry, by the rules above when `keep`.
function(install_shipped source target keep)
  file(GLOB shippedFiles RELATIVE "${source}" "${source}/*")
  list(SORT shippedFiles)
  file(GLOB present RELATIVE "${target}" "${target}/*")
  foreach(name IN LISTS shippedFiles)
    string(TOLOWER "${name}" lower)
    set(taken "")
    if(keep)
      foreach(entry IN LISTS present)
        string(TOLOWER "${entry}" entryLower)
        if(entryLower STREQUAL lower)
          set(taken "${entry}")
        endif()
      endforeach()
    endif()
    if(IS_DIRECTORY "${source}/${name}")
      # A folder of the install's own goes on entry by entry; a name taken
      # by something else keeps that, and the folder goes in beside it.
      if(taken STREQUAL "" OR (taken STREQUAL name AND IS_DIRECTORY "${target}/${name}"
                               AND NOT IS_SYMLINK "${target}/${name}"))
        file(MAKE_DIRECTORY "${target}/${name}")
        install_shipped("${source}/${name}" "${target}/${name}" ${keep})
      else()
        install_aside("${source}" "${target}" "${name}" "${taken}" DIRECTORY)
      endif()
      continue()
    endif()
    set(same FALSE)
    if(taken STREQUAL name AND NOT IS_SYMLINK "${target}/${name}" AND NOT IS_DIRECTORY "${target}/${name}")
      file(SHA256 "${target}/${name}" there)
      file(SHA256 "${source}/${name}" ours)
      if(there STREQUAL ours)
        set(same TRUE)
      endif()
    endif()
    if(taken STREQUAL "")
      without_destdir("${target}" into)
      file(INSTALL DESTINATION "${into}" TYPE FILE FILES "${source}/${name}")
    elseif(same)
      message(STATUS "Up-to-date: ${target}/${name} (the saver's own folder, left as it is)")
    else()
      install_aside("${source}" "${target}" "${name}" "${taken}" FILE)
    endif()
  endforeach()
endfunction()

file(MAKE_DIRECTORY "${destination}")
install_shipped("${LANTERNA_DATA_SOURCE}" "${destination}" ${shared})
