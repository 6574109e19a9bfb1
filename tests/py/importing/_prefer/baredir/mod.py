KIND = "in bare dir"
