#compdef express-query
