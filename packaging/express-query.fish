complete -c express-query -f
