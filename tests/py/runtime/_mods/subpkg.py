value = 'subpkg'
