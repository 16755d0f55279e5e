# tolvane_newest_folder(VAR PATTERN): the folder matching PATTERN with the
# highest version in its name (natural order), or "" when none does.
function(tolvane_newest_folder var pattern)
  file(GLOB found LIST_DIRECTORIES true ${pattern})
  list(SORT found COMPARE NATURAL ORDER DESCENDING)
  set(newest "")
  if(found)
    list(GET found 0 newest)
  endif()
  set(${var} "${newest}" PARENT_SCOPE)
endfunction()
