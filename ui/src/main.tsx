import "./index.css";
document.getElementById("root");
