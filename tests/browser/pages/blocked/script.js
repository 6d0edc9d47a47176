ExcuteCpp("report", "script:ran");
